/*
 * Shared helpers for both programs. They give the system and common folders, and find the update
 * service's folder by trying several places in turn. They also remove folders recursively, parse
 * integers and dates strictly (throwing std::invalid_argument), and unpack archives with any
 * failure reported as text. The update service folder is worked out once and then reused.
 */
#include "f_PubLib.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "Paths.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "Services.h"
#include "Text.h"
#include "ZipRead.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

// Reads an unsigned number of at most `maxDigits` digits at `pos` and steps over it.
bool Number(std::string_view t, size_t& pos, size_t maxDigits, int& out) {
  const size_t start = pos;
  while (pos < t.size() && pos - start < maxDigits && t[pos] >= '0' && t[pos] <= '9') ++pos;
  // A run is cut at maxDigits, and any further digits are left for the caller's next check, which
  // then fails.
  return pos > start && std::from_chars(t.data() + start, t.data() + pos, out).ec == std::errc();
}

int HexDigit(char c) {
  c = LowerAscii(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Separator(std::string_view t, size_t& pos, char sep) {
  if (pos >= t.size() || t[pos] != sep) return false;
  ++pos;
  return true;
}

bool ValidDateTime(const LocalDateTime& d) {
  // February is listed with 29 days, and the leap test lowers it to 28.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= (d.month == 2 && !leap ? 28 : kDays[d.month - 1]) && d.hour < 24 &&
         d.minute < 60 && d.second < 60;
}

constexpr const char* kUpdateProduct = "07380100010000";

// The program file of a service's ImagePath, which may be quoted and followed by arguments.
std::string ImageFile(std::string_view imagePath) {
  imagePath = Trim(imagePath);
  // A quoted path gives the text between the first two quotes.
  if (!imagePath.empty() && imagePath.front() == '"') {
    imagePath.remove_prefix(1);
    imagePath = imagePath.substr(0, imagePath.find('"'));
  }
  return NormalizeSeparators(imagePath);
}

std::string RegisteredAppPath() {
  try {
    auto key =
        RegistryKey::Open(RegRoot::CurrentUser,
                          std::string("\\Software\\Velmora\\") + kUpdateProduct, RegAccess::Read);
    // A missing key gives an empty path, and a registry error is also turned into an empty path.
    return key ? NormalizeSeparators(key->ReadString("AppPath")) : std::string();
  } catch (const RegistryError&) {
    return {};
  }
}

}  // namespace

std::string GetSystemDrive() { return SystemDrive(); }

std::string GetCommonDir() {
  const std::string dir = SystemDrive() + "/Velmora/Common/";
  // The folder is created on every call if it does not exist.
  ForceDirectories(dir);
  return dir;
}

std::string WorkDirOf(const std::string& programPath) {
  return ChangeFileExt(programPath, "_RES") + PathDelim;
}

std::string FindUpdateServiceDir() {
  // The order of places tried: the service's program folder, the registered AppPath,
  // installpath.ini in the common folder, a fixed folder on the system drive, and finally this
  // program's folder. Each is used only if it exists.
  std::string dir = ExtractFilePath(ImageFile(ServiceImagePath("ZephUpdateService")));
  if (!DirectoryExists(dir)) dir = RegisteredAppPath();
  if (!DirectoryExists(dir))
    dir = NormalizeSeparators(ProfileFile(SystemDrive() + "/Velmora/Common/installpath.ini")
                                  .ReadString(kUpdateProduct, "Apppath"));
  if (!DirectoryExists(dir)) dir = SystemDrive() + "/Velmora/ZephpEnvUpdate/";
  if (!DirectoryExists(dir)) dir = ProgramDir();
  dir = std::string(Trim(dir));
  return dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
}

std::string GetUpdateServiceDir() {
  // Computed on the first call only, so later changes to the service or the registry are not seen
  // by this process.
  static const std::string dir = FindUpdateServiceDir();
  return dir;
}

void DeleteDir(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status stops a link to a folder from being followed. Anything that is not a folder is
  // left alone.
  if (!fs::is_directory(fs::symlink_status(ExcludeTrailingPathDelimiter(folder), ec))) return;
  // Runs at program end: a folder that cannot be read is left behind, never thrown out of here.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string path = entry.path().string();
    std::error_code entryError;
    // A link to a folder is removed as a link, and the folder it points to is left.
    if (entry.is_directory(entryError) && !entry.is_symlink(entryError))
      DeleteDir(path);
    else if (!fs::remove(entry.path(), entryError))
      debugWriteToLog("[DeleteDir]删除文件 " + path + " 失败.");
  }
  if (!fs::remove(ExcludeTrailingPathDelimiter(folder), ec))
    debugWriteToLog("[DeleteDir]删除文件夹 " + folder + " 失败.");
}

int64_t StrToInt(const std::string& text) {
  std::string_view t = Trim(text);
  const bool negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  int base = 10;
  if (t.starts_with('$')) {
    base = 16;
    t.remove_prefix(1);
  } else if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16;
    t.remove_prefix(2);
  }
  // Hexadecimal allows up to 0xFFFFFFFF. Decimal allows up to 2147483647, or 2147483648 after '-',
  // so "-2147483648" parses.
  const int64_t limit = base == 16 ? 0xFFFFFFFFll : 0x7FFFFFFFll + negative;
  int64_t value = 0;
  for (char c : t) {
    const int digit = HexDigit(c);
    // The limit is checked at every digit, so the int64 value never overflows. A bad digit or a
    // value above the limit sets -1 as the failure mark.
    if (digit < 0 || digit >= base || (value = value * base + digit) > limit) {
      value = -1;
      break;
    }
  }
  // An empty text, a bare sign or a bare "$" leaves t empty and is rejected.
  if (t.empty() || value < 0)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return negative ? -value : value;
}

LocalDateTime StrToDateTimeStd(const std::string& text) {
  const std::string_view t = Trim(text);
  LocalDateTime d;
  size_t pos = 0;
  // Accepts a date written year-month-day with '-' between the parts, with up to four digits for
  // the year and two for the others. It may be followed by hours and minutes, and optionally
  // seconds, separated by ':'.
  bool ok = Number(t, pos, 4, d.year) && Separator(t, pos, '-') && Number(t, pos, 2, d.month) &&
            Separator(t, pos, '-') && Number(t, pos, 2, d.day);
  d.hour = d.minute = d.second = 0;
  if (ok && pos < t.size()) {
    while (pos < t.size() && t[pos] == ' ') ++pos;
    ok = Number(t, pos, 2, d.hour) && Separator(t, pos, ':') && Number(t, pos, 2, d.minute) &&
         (pos == t.size() || (Separator(t, pos, ':') && Number(t, pos, 2, d.second)));
  }
  // Trailing text, and days that the month does not have, are rejected.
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
    // Any std::exception, including one from opening the archive, becomes errorText with this
    // prefix, and the function returns false.
    errorText = std::string("[ExpandZipfile] 异常. ") + e.what();
    debugWriteToLog(errorText);
  }
  debugWriteToLog("退出ExpandZipfile.");
  return result;
}

}  // namespace velmora
