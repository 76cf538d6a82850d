/*
 * Tests for two parameter containers from CallerContext.h. TJsCallerParams holds a typed list that
 * it writes to, and reads from, JSON text with parallel paramTypes and paramValues arrays.
 * TControlParams holds keyed values read back as numbers, flags or text. Each object is made
 * through Owned and given back with Release when the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CallerContext.h"

using namespace loomhost;

namespace {

// Creates the object with new and ends it with Release rather than delete.
template <class T>
struct Owned {
  T* p = new T;
  ~Owned() { p->Release(); }
  T* operator->() { return p; }
};

TEST(CallerContextTest, ValuesKeepTheirKindThroughText) {
  Owned<TJsCallerParams> params;
  params->AddParam(PARAM_INTEGER, 42);
  params->AddParam(PARAM_INTEGER, 9007199254740991.0);  // a whole number beyond int
  params->AddParam(PARAM_FLOAT, 2.5);
  params->AddParam(PARAM_BOOLEAN, true);
  params->AddParam(PARAM_TEXT, "引号\"\\\n</script>");
  EXPECT_STREQ(params->ParamsText(),
               R"({"paramTypes":[0,0,3,1,4],"paramValues":[42,9007199254740991,2.5,true,"引号\"\\\n</script>"]})");
  // Index 1 comes back whole, beyond the int range; the second argument is the fallback.
  EXPECT_EQ(params->ParamAsInt(1, 0), 9007199254740991);
  EXPECT_STREQ(params->ParamAsText(3), "true");
  // An index past the end gives empty text and type -1 instead of failing.
  EXPECT_STREQ(params->ParamAsText(9), "");
  EXPECT_EQ(params->ParamType(9), -1);
  // Same values as paramValues, without the surrounding brackets.
  EXPECT_STREQ(params->ParamsAsScript(), R"(42,9007199254740991,2.5,true,"引号\"\\\n</script>")");

  Owned<TJsCallerParams> copy;
  ASSERT_TRUE(copy->SetParamsText(params->ParamsText()));
  EXPECT_STREQ(copy->ParamsText(), params->ParamsText());
}

// NaN and Infinity have no JSON form: such a value keeps its place and kind, without a value,
// and the values beside it arrive.
TEST(CallerContextTest, AFloatWithoutAJsonFormKeepsItsPlace) {
  Owned<TJsCallerParams> params;
  ASSERT_TRUE(params->SetParamsText(R"({"paramTypes":[0,3,4,3],"paramValues":[1,null,"x",null]})"));
  ASSERT_EQ(params->ParamCount(), 4);
  EXPECT_EQ(params->ParamType(1), PARAM_FLOAT);
  EXPECT_STREQ(params->ParamAsText(1), "");
  // The float with a null value yields the caller's fallback.
  EXPECT_EQ(params->ParamAsFloat(1, -1.0), -1.0);
  EXPECT_STREQ(params->ParamAsText(2), "x");

  Owned<TJsCallerParams> made;
  made->AddParam(PARAM_FLOAT, std::nan(""));
  Owned<TJsCallerParams> copy;
  ASSERT_TRUE(copy->SetParamsText(made->ParamsText()));
  // NaN is written as null and read back as a valueless float.
  EXPECT_STREQ(copy->ParamsText(), R"({"paramTypes":[3],"paramValues":[null]})");
}

TEST(CallerContextTest, ParamsTextThatDoesNotReadChangesNothing) {
  Owned<TJsCallerParams> params;
  params->AddParam(PARAM_TEXT, "kept");
  // Each text fails: empty, not an object, fewer values than types, text under integer, unknown
  // type 7, null under integer.
  for (const char* text : {"", "[]", R"({"paramTypes":[0,4],"paramValues":[1]})",
                           R"({"paramTypes":[0],"paramValues":["x"]})",
                           R"({"paramTypes":[7],"paramValues":[1]})",
                           R"({"paramTypes":[0],"paramValues":[null]})"}) {
    EXPECT_FALSE(params->SetParamsText(text)) << text;
    EXPECT_EQ(params->ParamCount(), 1);
  }
}

TEST(CallerContextTest, ControlParamsReadTextsAsNumbersAndFlags) {
  Owned<TControlParams> params;
  params->SetValue("Width", "900");
  params->SetValue("Height", 600);
  params->SetValue("HideHeadBar", true);
  params->SetValue("Fixed", "abc");
  // Keys match without regard to case, so this replaces Width in its place.
  params->SetValue("width", "901");  // the same key
  EXPECT_EQ(params->Count(), 4);
  EXPECT_EQ(params->GetInt("WIDTH", 0), 901);
  EXPECT_EQ(params->GetInt("Height", 0), 600);
  EXPECT_EQ(params->GetInt("Fixed", -1), -1);
  EXPECT_TRUE(params->GetBool("hideheadbar", false));
  // "abc" is not a flag, so the fallback is returned.
  EXPECT_TRUE(params->GetBool("Fixed", true));
  EXPECT_STREQ(params->GetValue("HideHeadBar"), "true");
  // Values set as text stay quoted, while numbers and flags are written bare.
  EXPECT_STREQ(params->AsJson(), R"({"Width":"901","Height":600,"HideHeadBar":true,"Fixed":"abc"})");
}

}  // namespace
