/*
 * Appends one-line, timestamped entries to a per-day file, Loomhost_yyyy-mm-dd.log, in a fixed
 * folder, with writes serialised by one lock. The injected clock decides both the timestamp and
 * the day. The first write of each new day deletes day files older than the kept range.
 */
#include "WebCoreLog.h"

#include <filesystem>

#include "Paths.h"
#include "Processes.h"

namespace loomhost {

namespace {

constexpr std::string_view kPrefix = "Loomhost_";
constexpr std::string_view kSuffix = ".log";

std::string DayText(const velmora::LocalDateTime& day) {
  return velmora::FormatDateTime("yyyy-mm-dd", day);
}

}  // namespace

TWebCoreLog::TWebCoreLog(std::string folder, std::function<velmora::LocalDateTime()> clock)
    : FFolder(std::move(folder)), FClock(std::move(clock)) {}

std::string TWebCoreLog::FileOf(const velmora::LocalDateTime& day) const {
  return FFolder + std::string(kPrefix) + DayText(day) + std::string(kSuffix);
}

void TWebCoreLog::RemoveOldFiles(const velmora::LocalDateTime& today) {
  velmora::LocalDateTime midnight = today;
  // Noon of today is the point that kKeptDays - 1 whole days are subtracted from. So today and the
  // kKeptDays - 1 days before it are kept.
  midnight.hour = 12;  // safe from daylight-saving steps
  midnight.minute = midnight.second = midnight.millisecond = 0;
  const std::string oldestKept =
      DayText(velmora::ToLocalDateTime(velmora::ToTimeT(midnight) - (kKeptDays - 1) * 86400));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
    const std::string name = entry.path().filename().string();
    // Only names made of the prefix, a 10-character day and the suffix are considered; other files
    // are left alone.
    if (name.size() != kPrefix.size() + 10 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
      continue;
    // Days written as yyyy-mm-dd compare as text in date order.
    if (name.substr(kPrefix.size(), 10) < oldestKept) std::filesystem::remove(entry.path(), error);
  }
}

void TWebCoreLog::Write(std::string_view text) {
  const velmora::LocalDateTime now = FClock();
  std::string line = velmora::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", now) + " [" +
                     std::to_string(velmora::CurrentThreadId()) + "] ";
  // Line breaks become spaces, so each entry stays on one line.
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += '\n';
  std::lock_guard lock(FLock);
  try {
    velmora::ForceDirectories(FFolder);
    // FCleanedDay remembers the day already cleaned, so the cleanup runs once per day rather than
    // on every write.
    if (FCleanedDay != DayText(now)) {
      FCleanedDay = DayText(now);
      RemoveOldFiles(now);
    }
    // Any failure to make the folder, clean up or append is swallowed, so writing to the log never
    // throws to its caller.
    velmora::AppendToFile(FileOf(now), line);
  } catch (const std::exception&) {
  }
}

}  // namespace loomhost
