/*
 * Checks the shell's text helpers, each on its own with no shared state. BuildJsonObject turns
 * names and tagged TVarRec values into compact JSON in the ANSI code page, and TKeyValueList sorts
 * by UTF-16 code units with or without case. TRequestDTO reads a request's JSON and refuses other
 * shapes, EpochMillis counts on a UTC+8 scale, and TTraceLog writes a daily file and, in one form,
 * the debugger output. The time-zone test changes TZ for the whole process and restores it at its
 * end.
 */
#include "EpochMillis.h"
#include "JsonObject.h"
#include "KeyValueList.h"
#include "RequestDTO.h"
#include "ShellValues.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"
#include "TraceLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace velmora::shell {
namespace {

// One value of a kind TValueList has no Add for.
TVarRec Value(int kind, auto set) {
  // The kind tag is set first and the payload left empty for `set` to fill, so the union member it
  // writes must match the tag.
  TVarRec value{kind, {}};
  set(value);
  return value;
}

// Copies the list's Count() entries from Data() into the vector form BuildJsonObject takes.
std::vector<TVarRec> Values(const TValueList& list) { return {list.Data(), list.Data() + list.Count()}; }

TEST(BuildJsonObjectTest, WritesEachKindCompactlyInTheCodePage) {
  const int answer = 7;
  const std::u16string wide = u"纳税人";
  TValueList list;
  // One value of each kind, in the order of the names below. 1<<40 = 1099511627776 shows 64-bit
  // integers keep every digit, and the currency 1.2345 comes out as written.
  list.Add(-3).Add(std::int64_t{1} << 40).Add(true).Add(0.5).AddCurrency(1.2345)
      .AddRaw(Value(vtChar, [](TVarRec& v) { v.VChar = 'x'; }))
      .AddRaw(Value(vtWideChar, [](TVarRec& v) { v.VWideChar = u'税'; }))
      .Add(std::string("登录成功"))
      .AddRaw(Value(vtPChar, [](TVarRec& v) { v.VString = "text"; }))
      .AddPointer(nullptr)
      .Add(wide)
      .AddRaw(Value(vtPWideChar, [&](TVarRec& v) { v.VWideText = wide.c_str(); }))
      .AddRaw(Value(vtString, [](TVarRec& v) { v.VString = "short"; }))
      .AddRaw(Value(vtWideString, [](TVarRec& v) { v.VWideText = nullptr; }));
  // The expected text is written in UTF-8 and converted, so the answer must be in the ANSI code
  // page. A null pointer comes out as the text "null" and a null wide string as an empty string.
  EXPECT_EQ(BuildJsonObject({"i", "big", "b", "f", "money", "c", "w", "s", "p", "none", "wide", "pw",
                             "ss", "empty"},
                            Values(list)),
            Utf8ToAnsi("{\"i\":-3,\"big\":1099511627776,\"b\":true,\"f\":0.5,\"money\":1.2345,"
                       "\"c\":\"x\",\"w\":\"税\",\"s\":\"登录成功\",\"p\":\"text\","
                       "\"none\":\"null\",\"wide\":\"纳税人\",\"pw\":\"纳税人\",\"ss\":\"short\","
                       "\"empty\":\"\"}"));
  // No names and no values give an empty object.
  EXPECT_EQ(BuildJsonObject({}, {}), "{}");
  TValueList one;
  one.Add(1);
  // Two names for one value: the count mismatch answers an empty string rather than throwing.
  EXPECT_EQ(BuildJsonObject({"a", "b"}, Values(one)), "");
  // An absent text pointer, narrow or wide, is the text "null".
  for (int kind : {vtPChar, vtPWideChar})
    EXPECT_EQ(BuildJsonObject({"p"}, {Value(kind, [](TVarRec& v) { v.VPointer = nullptr; })}),
              "{\"p\":\"null\"}")
        << kind;
  // A pointer that is set, and a kind outside the list (7: an object), have no JSON form.
  for (const auto& [value, text] :
       {std::pair{Value(vtPointer, [&](TVarRec& v) { v.VPointer = &answer; }), "not support type: 5"},
        std::pair{Value(7, [&](TVarRec& v) { v.VPointer = &answer; }), "not support type: 7"}}) {
    // Each must throw EJsonBuildError with a message naming the kind number; reaching the next
    // line means nothing was thrown.
    try {
      BuildJsonObject({"p"}, {value});
      ADD_FAILURE() << text;
    } catch (const EJsonBuildError& error) {
      EXPECT_STREQ(error.what(), text);
    }
  }
}

TEST(KeyValueListTest, SortsByCodeUnitsWithOrWithoutCase) {
  TKeyValueList list;
  // Each key is also its own value; the last two lie outside Latin letters to test UTF-16
  // ordering.
  for (const char* key : {"b", "B", "a", "A", "\xef\xbd\x81" /* U+FF41 */, "\xf0\x9f\x98\x80" /* U+1F600 */})
    list.Add(key, key);
  list.Sort();  // not case-sensitive: equal keys keep their order
  std::string order;
  for (int i = 0; i < list.Count(); ++i) order += list.GetKey(i) + " ";
  // A supplementary character's first code unit (0xD83D) sorts below U+FF41.
  EXPECT_EQ(order, "a A b B \xf0\x9f\x98\x80 \xef\xbd\x81 ");

  // Case-sensitive order puts capitals first, since "A" (0x41) is below "a" (0x61).
  list.SetCaseSensitive(true);
  list.Sort();
  order.clear();
  for (int i = 0; i < list.Count(); ++i) order += list.GetKey(i) + " ";
  EXPECT_EQ(order, "A B a b \xf0\x9f\x98\x80 \xef\xbd\x81 ");
  // Indexes out of range, negative or at Count(), answer an empty value.
  EXPECT_EQ(list.GetValue(-1), "");
  EXPECT_EQ(list.GetValue(list.Count()), "");
}

TEST(RequestDTOTest, ReadsTheFieldsAndRefusesOtherShapes) {
  const TRequestDTO dto = TRequestDTO::FromJson(
      R"({"params":[{"key":"appId","value":"x"},{"key":"k"}],"body":"纳税","timeStamp":"","isUtf8":1})");
  ASSERT_EQ(dto.params.size(), 2u);
  EXPECT_EQ(dto.params[0].key, "appId");
  EXPECT_EQ(dto.params[0].value, "x");
  EXPECT_EQ(dto.params[1].value, "");
  EXPECT_EQ(dto.body, "纳税");
  EXPECT_EQ(dto.timeStamp, "");
  EXPECT_EQ(dto.isUtf8, 1);
  // Every field is optional: an empty object parses with no params.
  EXPECT_TRUE(TRequestDTO::FromJson("{}").params.empty());

  // Empty text, non-JSON, non-objects and fields of the wrong type, such as isUtf8 as a string or
  // a key as a number, all throw EInvalidObject with the same message.
  for (const char* bad : {"", "not json", "[]", "\"text\"", R"({"params":{}})",
                          R"({"params":[1]})", R"({"body":5})", R"({"isUtf8":"1"})",
                          R"({"params":[{"key":7}]})"}) {
    try {
      TRequestDTO::FromJson(bad);
      ADD_FAILURE() << bad;
    } catch (const EInvalidObject& error) {
      EXPECT_STREQ(error.what(), "Invalid object");
    }
  }
}

TEST(EpochMillisTest, CountsFromEightOClockLocalTime) {
  const auto unixMillis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // TZ is saved so it can be restored at the end, keeping later tests in the process's own zone.
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  struct Zone {
    const char* tz;
    std::int64_t offsetMs;  // the zone's offset from UTC+8
  } zones[] = {{"Asia/Shanghai", 0}, {"UTC", -8 * 3600 * 1000LL}, {"Asia/Tokyo", 3600 * 1000LL}};
  for (const auto& [tz, offset] : zones) {
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ before the local time is read.
    tzset();
    const std::int64_t expected = unixMillis() + offset;
    // Two seconds of slack cover the gap between the two clock readings.
    EXPECT_NEAR(static_cast<double>(EpochMillis()), static_cast<double>(expected), 2000.0) << tz;
  }
  if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Both forms write the file only when switched on; the second also writes the debugger output.
TEST(TraceLogTest, TheSecondFormAlsoWritesTheDebuggerOutput) {
  const std::string folder = velmora::testing::SandboxRoot() + "trace/";
  TTraceLog log(folder);
  // A fixed clock pins both the file chosen and the time written in each line.
  log.SetClock([] { return LocalDateTime{2026, 3, 4, 5, 6, 7, 8}; });
  for (const bool enabled : {false, true}) {
    log.SetEnabled(enabled);
    ::testing::internal::CaptureStderr();
    log.Write("plain");
    log.WriteAndDebug("both");
    const std::string debug = ::testing::internal::GetCapturedStderr();
    // Write never reaches the debugger output, whether switched on or not.
    EXPECT_EQ(debug.find("plain"), std::string::npos);
    EXPECT_EQ(debug.find("]both") != std::string::npos, enabled) << debug;
  }
  // FileOf is asked with the same day and a zeroed time, so the file is chosen by the day alone.
  const std::string file = ReadFileBytes(log.FileOf({2026, 3, 4, 0, 0, 0, 0}));
  // Each line starts with the clock to the millisecond (8 ms prints as .008) and a thread tag.
  EXPECT_NE(file.find("2026-03-04 05:06:07.008: [Trd:"), std::string::npos);
  // Lines end with CR LF.
  EXPECT_NE(file.find("]plain\r\n"), std::string::npos);
  EXPECT_NE(file.find("]both\r\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
