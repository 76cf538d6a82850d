/*
 * Writes timestamped, thread-tagged lines to a per-day file under the module's Temp folder,
 * serialised by a mutex and skipped while disabled. The first write removes the files dated 7 to
 * 14 days back. Every failure inside a write is swallowed. TraceLog returns a process-wide
 * instance that is never destroyed.
 */
#include "TraceLog.h"

#include <filesystem>

#include "DebugOutput.h"
#include "Paths.h"
#include "Processes.h"
#include "Text.h"

namespace velmora::shell {

namespace {

// Counts back from noon, so a daylight-saving shift of an hour cannot move the result into a
// neighbouring day.
LocalDateTime DaysBack(const LocalDateTime& day, int days) {
  LocalDateTime noon = day;
  noon.hour = 12;
  noon.minute = noon.second = noon.millisecond = 0;
  return ToLocalDateTime(ToTimeT(noon) - static_cast<std::time_t>(days) * 24 * 3600);
}

}  // namespace

TTraceLog::TTraceLog(std::string folder, std::string suffix)
    : folder_(IncludeTrailingPathDelimiter(folder) + "Temp/"), suffix_(std::move(suffix)) {}

std::string TTraceLog::FileOf(const LocalDateTime& day) const {
  return folder_ + "Tessel_" + suffix_ + "[" + FormatDateTime("yyyy-mm-dd", day) + "].log";
}

void TTraceLog::RemoveOldFiles(const LocalDateTime& today) {
  // Only files dated 7 to 14 days back are removed. Files 1 to 6 days old are kept.
  for (int days = 7; days <= 14; ++days) {
    std::error_code ignored;
    std::filesystem::remove(FileOf(DaysBack(today, days)), ignored);
  }
}

void TTraceLog::Write(const std::string& message) { WriteLine(message, false); }

void TTraceLog::WriteAndDebug(const std::string& message) { WriteLine(message, true); }

void TTraceLog::WriteLine(const std::string& message, bool debugOutput) {
  // Checked before locking, so a disabled log costs no lock and no clock call.
  if (!enabled_) return;
  std::lock_guard lock(lock_);
  const LocalDateTime now = now_();
  try {
    ForceDirectories(folder_);
    if (firstWrite_) {
      firstWrite_ = false;
      RemoveOldFiles(now);
    }
    const std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", now) + ": [Trd:" +
                             std::to_string(CurrentThreadId()) + "]" + message + "\r\n";
    // The debugger gets the line without its trailing CR LF.
    if (debugOutput) OutputDebugString(std::string_view(line).substr(0, line.size() - 2));
    // The file's day comes from the same timestamp as the line, so a line written at midnight
    // lands in the file its stamp names.
    AppendToFile(FileOf(now), Utf8ToAnsi(line, Unconvertible::Replace));
  } catch (const std::exception&) {
    // A trace that cannot be written must not stop the program.
  }
}

TTraceLog& TraceLog() {
  static TTraceLog* log = new TTraceLog(ProgramDir());  // never destroyed: background tasks trace
  return *log;
}

void TraceRun(const std::string& step) { TraceLog().Write("Hostela Run ------ " + step); }

}  // namespace velmora::shell
