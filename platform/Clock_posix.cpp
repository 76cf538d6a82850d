/*
 * Implements the clock on POSIX. It keeps a steady millisecond counter from CLOCK_MONOTONIC,
 * converts between time_t and LocalDateTime through the local time zone, and builds the locale's
 * default date-time text. Now splits the system clock's milliseconds into whole seconds for
 * localtime_r and a remainder kept as the millisecond.
 */
#include "Clock.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>

namespace velmora {

uint64_t TickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds times 1000, plus the whole milliseconds within the nanoseconds; 5 s and
  // 250,000,000 ns give 5250.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

LocalDateTime ToLocalDateTime(std::time_t t, int millisecond) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          millisecond};
}

LocalDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ToLocalDateTime(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

std::time_t ToTimeT(const LocalDateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  // -1 lets mktime decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

std::string DefaultDateTimeText(const LocalDateTime& dt) {
  // The user's time locale, read without touching the process's global locale.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  // The locale's date format, a blank, then its time format, all handed to strftime_l with the
  // same locale.
  std::string format = std::string(nl_langinfo_l(D_FMT, loc)) + " " + nl_langinfo_l(T_FMT, loc);
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  char buf[256];
  size_t n = strftime_l(buf, sizeof(buf), format.c_str(), &tm, loc);
  freelocale(loc);
  return std::string(buf, n);
}

}  // namespace velmora
