/*
 * Helpers shared by the installer: the system drive and a common folder on it, a strict
 * date-and-time parser, and ZIP unpacking that logs on entry and exit and turns every failure into
 * a false result with an error text. The parser reads with Number and Separator, which advance one
 * shared position and fail without consuming the text, and then checks the result with
 * ValidDateTime.
 */
#include "f_PubLib.h"

#include <charconv>
#include <stdexcept>

#include "Paths.h"
#include "Text.h"
#include "ZipRead.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

// Reads an unsigned number of at most `maxDigits` digits at `pos` and steps over it.
bool Number(std::string_view t, size_t& pos, size_t maxDigits, int& out) {
  const size_t start = pos;
  while (pos < t.size() && pos - start < maxDigits && t[pos] >= '0' && t[pos] <= '9') ++pos;
  // Reads only digits, so the result is never negative. At most `maxDigits` are taken: "12345"
  // with 4 takes "1234" and leaves pos at the "5".
  return pos > start && std::from_chars(t.data() + start, t.data() + pos, out).ec == std::errc();
}

bool Separator(std::string_view t, size_t& pos, char sep) {
  if (pos >= t.size() || t[pos] != sep) return false;
  ++pos;
  return true;
}

bool ValidDateTime(const LocalDateTime& d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A year divisible by 100 but not by 400 is not a leap year, so February then allows only 28
  // days; the table's 29 applies in leap years alone.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= (d.month == 2 && !leap ? 28 : kDays[d.month - 1]) && d.hour < 24 &&
         d.minute < 60 && d.second < 60;
}

}  // namespace

std::string GetSystemDrive() { return SystemDrive(); }

// Carries a trailing separator and is created on every call.
std::string GetCommonDir() {
  const std::string dir = SystemDrive() + "/Velmora/Common/";
  ForceDirectories(dir);
  return dir;
}

LocalDateTime StrToDateTimeStd(const std::string& text) {
  const std::string_view t = Trim(text);
  LocalDateTime d;
  size_t pos = 0;
  bool ok = Number(t, pos, 4, d.year) && Separator(t, pos, '-') && Number(t, pos, 2, d.month) &&
            Separator(t, pos, '-') && Number(t, pos, 2, d.day);
  d.hour = d.minute = d.second = 0;
  // A time is read only when text follows the date; "hh:mm" that reaches the end leaves the
  // seconds at 0.
  if (ok && pos < t.size()) {
    while (pos < t.size() && t[pos] == ' ') ++pos;
    ok = Number(t, pos, 2, d.hour) && Separator(t, pos, ':') && Number(t, pos, 2, d.minute) &&
         (pos == t.size() || (Separator(t, pos, ':') && Number(t, pos, 2, d.second)));
  }
  // The position check rejects leftover text, such as a third digit in the hour.
  if (!ok || pos != t.size() || !ValidDateTime(d))
    throw std::invalid_argument("'" + text + "' is not a valid date and time");
  return d;
}

bool ExpandZipfile(const std::string& zipFile, const std::string& destDir, std::string& errorText) {
  debugWriteToLog("进入ExpandZipfile.");
  bool result = false;
  try {
    TZipRead zip(zipFile);
    const int failed = zip.ExtractAllEntries(destDir);
    // A member that was not written must not pass for a complete payload.
    if (failed >= 0) throw EZipError(zip.LastError());
    result = true;
  } catch (const std::exception& e) {
    // `errorText` is written only on failure and is left as it was on success.
    errorText = std::string("[ExpandZipfile] 异常. ") + e.what();
    debugWriteToLog(errorText);
  }
  debugWriteToLog("退出ExpandZipfile.");
  return result;
}

}  // namespace velmora
