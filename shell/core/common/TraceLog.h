#pragma once
// The shell's dated trace file: "Temp/Tessel_<suffix>[YYYY-MM-DD].log" beside the running
// module, one ANSI line per call. Off unless switched on (EnviParams "TraceLog" = "1"), since it
// exists to diagnose a start on a user's machine.
#include <mutex>
#include <string>

#include "Clock.h"

namespace velmora::shell {

class TTraceLog {
public:
  // `folder`: the module's folder, with its trailing separator.
  explicit TTraceLog(std::string folder, std::string suffix = "");

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }

  void Write(const std::string& message);
  // The same, and the line to the debugger output as well.
  void WriteAndDebug(const std::string& message);

  std::string FileOf(const LocalDateTime& day) const;
  // A fixed clock for tests.
  void SetClock(LocalDateTime (*now)()) { now_ = now; }

private:
  void RemoveOldFiles(const LocalDateTime& today);
  void WriteLine(const std::string& message, bool debugOutput);

  std::string folder_;
  std::string suffix_;
  bool enabled_ = false;
  bool firstWrite_ = true;
  LocalDateTime (*now_)() = &Now;
  std::mutex lock_;
};

// The shell's trace file beside the program.
TTraceLog& TraceLog();
// "Hostela Run ------ <step>", the entry's trace points.
void TraceRun(const std::string& step);

}  // namespace velmora::shell
