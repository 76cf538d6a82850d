#include "EpochMillis.h"
#include "JsonObject.h"
#include "KeyValueList.h"
#include "RequestDTO.h"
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

TEST(BuildJsonObjectTest, WritesEachKindCompactlyInTheCodePage) {
  const int answer = 7;
  EXPECT_EQ(BuildJsonObject({"i", "big", "b", "f", "money", "c", "w", "s", "p", "none", "wide"},
                            {TVarRec(-3), TVarRec(std::int64_t{1} << 40), TVarRec(true),
                             TVarRec(0.5), TVarRec(TCurrency{12345}), TVarRec('x'),
                             TVarRec(u'税'), TVarRec(std::string("登录成功")),
                             TVarRec(static_cast<const char*>("text")), TVarRec(nullptr),
                             TVarRec(std::u16string_view(u"纳税人"))}),
            Utf8ToAnsi("{\"i\":-3,\"big\":1099511627776,\"b\":true,\"f\":0.5,\"money\":1.2345,"
                       "\"c\":\"x\",\"w\":\"税\",\"s\":\"登录成功\",\"p\":\"text\","
                       "\"none\":\"null\",\"wide\":\"纳税人\"}"));
  EXPECT_EQ(BuildJsonObject({}, {}), "{}");
  EXPECT_EQ(BuildJsonObject({"a", "b"}, {TVarRec(1)}), "");
  EXPECT_EQ(BuildJsonObject({"p"}, {TVarRec(static_cast<const char*>(nullptr))}),
            "{\"p\":\"null\"}");
  try {
    BuildJsonObject({"p"}, {TVarRec(static_cast<const void*>(&answer))});
    ADD_FAILURE() << "a set pointer has no JSON form";
  } catch (const EJsonBuildError& error) {
    EXPECT_STREQ(error.what(), "not support type: 5");
  }
}

TEST(KeyValueListTest, SortsByCodeUnitsWithOrWithoutCase) {
  TKeyValueList list;
  for (const char* key : {"b", "B", "a", "A", "\xef\xbd\x81" /* U+FF41 */, "\xf0\x9f\x98\x80" /* U+1F600 */})
    list.Add(key, key);
  list.Sort();  // not case-sensitive: equal keys keep their order
  std::string order;
  for (int i = 0; i < list.Count(); ++i) order += list.GetKey(i) + " ";
  // A supplementary character's first code unit (0xD83D) sorts below U+FF41.
  EXPECT_EQ(order, "a A b B \xf0\x9f\x98\x80 \xef\xbd\x81 ");

  list.SetCaseSensitive(true);
  list.Sort();
  order.clear();
  for (int i = 0; i < list.Count(); ++i) order += list.GetKey(i) + " ";
  EXPECT_EQ(order, "A B a b \xf0\x9f\x98\x80 \xef\xbd\x81 ");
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
  EXPECT_TRUE(TRequestDTO::FromJson("{}").params.empty());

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
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  struct Zone {
    const char* tz;
    std::int64_t offsetMs;  // the zone's offset from UTC+8
  } zones[] = {{"Asia/Shanghai", 0}, {"UTC", -8 * 3600 * 1000LL}, {"Asia/Tokyo", 3600 * 1000LL}};
  for (const auto& [tz, offset] : zones) {
    setenv("TZ", tz, 1);
    tzset();
    const std::int64_t expected = unixMillis() + offset;
    EXPECT_NEAR(static_cast<double>(EpochMillis()), static_cast<double>(expected), 2000.0) << tz;
  }
  if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Both forms write the file only when switched on; the second also writes the debugger output.
TEST(TraceLogTest, TheSecondFormAlsoWritesTheDebuggerOutput) {
  const std::string folder = velmora::testing::SandboxRoot() + "trace/";
  TTraceLog log(folder);
  log.SetClock([] { return LocalDateTime{2026, 3, 4, 5, 6, 7, 8}; });
  for (const bool enabled : {false, true}) {
    log.SetEnabled(enabled);
    ::testing::internal::CaptureStderr();
    log.Write("plain");
    log.WriteAndDebug("both");
    const std::string debug = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(debug.find("plain"), std::string::npos);
    EXPECT_EQ(debug.find("]both") != std::string::npos, enabled) << debug;
  }
  const std::string file = ReadFileBytes(log.FileOf({2026, 3, 4, 0, 0, 0, 0}));
  EXPECT_NE(file.find("2026-03-04 05:06:07.008: [Trd:"), std::string::npos);
  EXPECT_NE(file.find("]plain\r\n"), std::string::npos);
  EXPECT_NE(file.find("]both\r\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
