// Value lists as the shell packs them for pages, scripts, page calls and the log.
#include <gtest/gtest.h>

#include "CallerParam.h"
#include "ShellValues.h"

using namespace velmora::shell;
using namespace loomhost;

namespace {

// Returns the message of an EShellError thrown by `f`, or an empty text if nothing was thrown.
// Other exceptions pass through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EShellError& e) {
    return e.what();
  }
  return "";
}

TEST(ShellValues, PackedListsKeepKindsAndOrder) {
  // An empty list still packs both arrays, empty.
  EXPECT_EQ(PackFunParams(nullptr, 0), R"({"paramTypes":[],"paramValues":[]})");
  TValueList values;
  values.Add(7).Add(std::int64_t{1} << 40).Add(true).Add(2.5).AddCurrency(12.5).Add("文本").Add(u"宽").AddPointer(nullptr);
  // Codes: 32- and 64-bit integers are 0, bool is 1, double and currency are 3, and narrow text,
  // wide text and a null pointer are 4. A null pointer packs as "".
  EXPECT_EQ(PackFunParams(values.Data(), values.Count()),
            R"({"paramTypes":[0,0,1,3,3,4,4,4],"paramValues":[7,1099511627776,true,2.5,12.5,"文本","宽",""]})");

  TVarRec odd{99, {}};
  // An unknown kind code throws with that code in the message.
  EXPECT_EQ(ErrorOf([&] { PackFunParams(&odd, 1); }), "not support type: 99");
}

TEST(ShellValues, CallScriptsKeepTextsInsideTheirLiterals) {
  TValueList values;
  values.Add(1).Add(true).Add("it's a \\ path\r\nnext").AddPointer(nullptr).Add(0.1);
  // Inside the single-quoted literal, quotes and backslashes are escaped and CR/LF become \r\n. A
  // null pointer becomes null.
  EXPECT_EQ(BuildCallScript("f", values.Data(), values.Count()), "f(1,true,'it\\'s a \\\\ path\\r\\nnext',null,0.1);");
  EXPECT_EQ(BuildCallScript("isNeedHelp", nullptr, 0), "isNeedHelp();");
  TValueList pointer;
  pointer.AddPointer(&values);
  // A non-null pointer, kind 5, cannot go into a script and throws.
  EXPECT_EQ(ErrorOf([&] { BuildCallScript("f", pointer.Data(), 1); }), "not support type: 5");
}

TEST(ShellValues, LogFormatsTakeTheirValues) {
  TValueList values;
  values.Add("异步任务").Add(12).Add(std::int64_t{255});
  // %x prints 255 as uppercase FF, and %% prints one percent sign.
  EXPECT_EQ(FormatValues("%s:%d [%x] 100%%", values.Data(), values.Count()), "异步任务:12 [FF] 100%");
  // More specifiers than values throws.
  EXPECT_NE(ErrorOf([&] { FormatValues("%s %s %s %s", values.Data(), values.Count()); }), "");
  EXPECT_NE(ErrorOf([&] { FormatValues("%d", values.Data(), values.Count()); }), "");  // a text for %d
}

TEST(ShellValues, CallerParamsReadTheirJson) {
  TCallerParam* call = new TCallerParam(
      R"({"CallerNo":3,"WebID":77,"FunName":"f","paramTypes":[0,1,3,4,9],"paramValues":[5,true,1.5,"x",{}]})");
  EXPECT_EQ(call->CallerID(), 3);
  EXPECT_EQ(call->WebID(), 77u);
  ASSERT_EQ(call->Count(), 5);
  EXPECT_STREQ(call->ParamValue(0), "5");
  EXPECT_STREQ(call->ParamValue(1), "true");
  EXPECT_STREQ(call->ParamValue(3), "x");
  EXPECT_STREQ(call->ParamValue(4), "");  // a code the call does not know
  EXPECT_EQ(call->ParamType(2), PARAM_FLOAT);
  call->Release();

  TCallerParam* uneven = new TCallerParam(R"({"FunName":"f","paramTypes":[0,0,0],"paramValues":[1,2]})");
  // Arrays of different lengths give a count of 0, not a partial list.
  EXPECT_EQ(uneven->Count(), 0);
  uneven->Release();

  TCallerParam* two = new TCallerParam(R"({"FunName":"f","paramTypes":[4,4],"paramValues":["a","b"]})");
  // The out-of-range message carries the function name, the index and the count.
  EXPECT_EQ(ErrorOf([&] { two->ParamType(5); }), "TCallerParam.ParamType[f]下载越界5/2");
  EXPECT_EQ(ErrorOf([&] { two->ParamValue(-1); }), "TCallerParam.ParamValue[f]下载越界-1/2");
  two->Release();

  // Empty, non-JSON, non-object and mistyped inputs all give a count of 0 instead of throwing.
  for (const char* text : {"", "not json", "[1,2]", R"({"paramTypes":"x"})"}) {
    TCallerParam* bad = new TCallerParam(text);
    EXPECT_EQ(bad->Count(), 0) << text;
    bad->Release();
  }
}

}  // namespace
