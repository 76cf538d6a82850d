#pragma once
// Time as the system reads and writes it.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace velmora {

struct LocalDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Milliseconds since an arbitrary start, steady; GetTickCount wraps at 32 bits as on the system.
uint64_t TickCount64();
inline uint32_t GetTickCount() { return static_cast<uint32_t>(TickCount64()); }

LocalDateTime Now();
LocalDateTime ToLocalDateTime(std::time_t t, int millisecond = 0);
std::time_t ToTimeT(const LocalDateTime& dt);  // local time

// Date-time patterns of the system: yyyy yy m mm d dd h hh n nn s ss z zzz, "m" after "h" means
// minutes, text in quotes and any other character copied as it is.
std::string FormatDateTime(std::string_view pattern, const LocalDateTime& dt);

// The user's locale's default date-time text: its short date, a blank, its long time.
std::string DefaultDateTimeText(const LocalDateTime& dt);

// A DOS date and time (as ZIP headers carry them), read as local time.
std::time_t DosDateTimeToTime(uint16_t dosDate, uint16_t dosTime);

}  // namespace velmora
