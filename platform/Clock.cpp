/*
 * Formats a LocalDateTime by the system's pattern letters, and turns a packed DOS date and time
 * into a time_t. FormatDateTime walks the pattern once, consuming each run of one letter in either
 * case and padding the matching field. lastWasHour lets an m run that follows an h run print
 * minutes instead of the month; only blanks and colons may come between them.
 */
#include "Clock.h"

#include <cstdio>

namespace velmora {

namespace {

void Pad(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%0*d", width, value);
  out += buf;
}

// Matches the letter in either case, since lower - 32 is its ASCII capital; for example 'y' (121)
// and 'Y' (89).
bool Is(char c, char lower) { return c == lower || c == lower - 32; }

}  // namespace

std::string FormatDateTime(std::string_view p, const LocalDateTime& dt) {
  std::string out;
  bool lastWasHour = false;
  size_t i = 0;
  // Consumes the run of the same letter starting at i and answers its length; "yyyy" advances i by
  // 4 and answers 4.
  auto run = [&](char lower) {
    size_t n = 0;
    while (i + n < p.size() && Is(p[i + n], lower)) ++n;
    i += n;
    return n;
  };
  while (i < p.size()) {
    char c = p[i];
    if (c == '"' || c == '\'') {
      size_t close = p.find(c, i + 1);
      // An unclosed quote copies the rest of the pattern as text, and i then lands past the end,
      // which ends the loop.
      if (close == std::string_view::npos) close = p.size();
      out.append(p.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    bool hour = false;
    if (Is(c, 'y')) {
      size_t n = run('y');
      // One or two y's print the last two digits, so 2024 gives "24"; three or more print four
      // digits.
      if (n <= 2) Pad(out, dt.year % 100, 2);
      else Pad(out, dt.year, 4);
    } else if (Is(c, 'm')) {
      size_t n = run('m');
      int v = lastWasHour ? dt.minute : dt.month;
      Pad(out, v, n >= 2 ? 2 : 1);
    } else if (Is(c, 'd')) {
      Pad(out, dt.day, run('d') >= 2 ? 2 : 1);
    } else if (Is(c, 'h')) {
      Pad(out, dt.hour, run('h') >= 2 ? 2 : 1);
      hour = true;
    } else if (Is(c, 'n')) {
      Pad(out, dt.minute, run('n') >= 2 ? 2 : 1);
    } else if (Is(c, 's')) {
      Pad(out, dt.second, run('s') >= 2 ? 2 : 1);
    } else if (Is(c, 'z')) {
      Pad(out, dt.millisecond, run('z') >= 3 ? 3 : 1);
    } else {
      out += c;
      ++i;
      if (c == ' ' || c == ':') continue;  // "hh:mm" keeps "m" as minutes
    }
    lastWasHour = hour;
  }
  return out;
}

std::time_t DosDateTimeToTime(uint16_t dosDate, uint16_t dosTime) {
  LocalDateTime dt;
  dt.year = 1980 + (dosDate >> 9);
  dt.month = (dosDate >> 5) & 0x0F;
  dt.day = dosDate & 0x1F;
  dt.hour = dosTime >> 11;
  dt.minute = (dosTime >> 5) & 0x3F;
  dt.second = (dosTime & 0x1F) * 2;
  return ToTimeT(dt);
}

}  // namespace velmora
