/*
 * Checks the clock helpers: formatting a broken-down local time with pattern letters, a
 * millisecond tick count that advances with real time, DOS date and time fields turned into a
 * time_t through the local zone, and the locale's default date text. The zone and locale tests set
 * TZ or LC_ALL for their own checks and unset them afterwards.
 */
#include "Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace velmora;

TEST(Clock, FormatsWithTheSystemsPatterns) {
  // The last field, 42, is the milliseconds: the zzz pattern prints it as three zero-padded
  // digits, 042.
  LocalDateTime dt{2026, 3, 7, 9, 5, 4, 42};
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2026-03-07 09:05:04"},
      {"yyyymmddhhnnsszzz", "20260307090504042"},
      {"yyyy-mm-dd hh:mm", "2026-03-07 09:05"},  // m after h is minutes
      {"yy/m/d h:n:s", "26/3/7 9:5:4"},
      {"YYYY\"年\"MM", "2026年03"},
      {"yyyymmdd_hhnnss", "20260307_090504"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt), c.expected) << c.pattern;
}

TEST(Clock, TickCountMovesForward) {
  uint64_t a = TickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t b = TickCount64();
  // The tick count is in milliseconds, so a 20 ms sleep must show at least 20; the 5000 bound only
  // leaves room for a slow machine.
  EXPECT_GE(b - a, 20u);
  EXPECT_LT(b - a, 5000u);
}

TEST(Clock, DosTimeIsLocalTime) {
  // The DOS fields carry no zone, so the expected time_t holds only for this TZ; tzset makes the C
  // library read the new value.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  // 2024-02-29 13:45:58: date (44<<9)|(2<<5)|29, time (13<<11)|(45<<5)|29
  std::time_t t = DosDateTimeToTime((44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 29);
  EXPECT_EQ(t, 1709185558);
  LocalDateTime back = ToLocalDateTime(t);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", back), "2024-02-29 13:45:58");
  unsetenv("TZ");
  tzset();
}

TEST(Clock, DefaultTextFollowsTheLocale) {
  setenv("LC_ALL", "C", 1);
  // Under the C locale the default text is month/day/two-digit year, then the time with
  // zero-padded hours.
  EXPECT_EQ(DefaultDateTimeText({2026, 12, 15, 8, 30, 1, 0}), "12/15/26 08:30:01");
  unsetenv("LC_ALL");
}
