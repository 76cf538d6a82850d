#pragma once
// The trace facility of the installer and the registry helper: one time-stamped line per call,
// appended to the running program's path with ".log". Off unless the machine-wide switch file or
// a "-debug" argument turns it on at start.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class TDebugLog {
public:
  using PathSource = std::function<std::string()>;

  // Decides the enabled flag once: creates the common folder on the system drive, reads the
  // switch file, then looks for the command-line switch.
  explicit TDebugLog(const std::vector<std::string>& args, PathSource logPath = DefaultLogPath);

  bool Enabled() const { return enabled_; }
  // Never throws; a line that cannot be written goes to the debugger output as a failure.
  void Write(std::string_view message);

  static std::string SwitchFilePath();
  static bool HasDebugSwitch(const std::vector<std::string>& args);
  static bool SwitchFileOn();
  // The running program's path with ".log"; the library build logs beside its own module.
  static std::string DefaultLogPath();

private:
  bool enabled_;
  PathSource logPath_;
  std::mutex lock_;
};

// The process's log. Programs call it first thing in main(), which fixes the flag and creates the
// common folder at start; later calls return the same log.
TDebugLog& ProcessDebugLog();

void debugWriteToLog(std::string_view message);

}  // namespace velmora
