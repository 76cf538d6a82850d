/*
 * Implements the process trace log. A TDebugLog decides once, in its constructor, whether it is
 * on, from the switch file and then the arguments. After that, each Write either does nothing or
 * appends one time-stamped line under a mutex. The process-wide log is a function-local static,
 * built from CommandLineArgs() on the first call of ProcessDebugLog or debugWriteToLog.
 */
#include "f_Debuglog.h"

#include "Clock.h"
#include "DebugOutput.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Text.h"

#include <exception>

namespace velmora {

namespace {

// Compared without regard to case against the file name of the module holding debugWriteToLog; a
// match makes the log sit beside that module instead of the program.
constexpr const char* kLibraryModuleName = "VOvovaZivozi.so";

TDebugLog& GlobalLog() {
  static TDebugLog log(CommandLineArgs());
  return log;
}

}  // namespace

TDebugLog::TDebugLog(const std::vector<std::string>& args, PathSource logPath)
    : logPath_(std::move(logPath)) {
  bool fileOn = false;
  try {
    fileOn = SwitchFileOn();
  } catch (const std::exception&) {
    // An unreadable switch file leaves the file switch off.
  }
  // Even when the switch file is missing or unreadable, a -debug argument still turns the log on.
  enabled_ = fileOn || HasDebugSwitch(args);
}

std::string TDebugLog::SwitchFilePath() {
  return SystemDrive() + "/Velmora/Common/ZephConfig.ini";
}

bool TDebugLog::SwitchFileOn() {
  std::string path = SwitchFilePath();
  ForceDirectories(ExtractFilePath(path));
  if (!FileExists(path)) return false;
  return ProfileFile(path).ReadString("system", "debugswitch", "0") == "1";
}

bool TDebugLog::HasDebugSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg.size() == 6 && arg[0] == '-' && SameText(std::string_view(arg).substr(1), "debug"))
      return true;
  return false;
}

std::string TDebugLog::DefaultLogPath() {
  std::string module = ModulePathOf(reinterpret_cast<const void*>(&debugWriteToLog));
  if (SameText(ExtractFileName(module), kLibraryModuleName)) return ChangeFileExt(module, ".log");
  return ChangeFileExt(ProgramPath(), ".log");
}

void TDebugLog::Write(std::string_view message) {
  // enabled_ is only set in the constructor, so it is read before taking the lock; a disabled log
  // never calls the path source or touches a file.
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(lock_);
  try {
    std::string line = DefaultDateTimeText(Now()) + ":  " + std::string(message) + "\r\n";
    AppendToFile(logPath_(), Utf8ToAnsi(line, Unconvertible::Replace));
  } catch (const std::exception& e) {
    OutputDebugString(std::string("[debugWriteToLog]") + e.what());
  } catch (...) {
    OutputDebugString("[debugWriteToLog]");
  }
}

TDebugLog& ProcessDebugLog() { return GlobalLog(); }

void debugWriteToLog(std::string_view message) { GlobalLog().Write(message); }

}  // namespace velmora
