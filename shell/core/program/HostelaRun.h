#pragma once
// The shell's start and end: run modes (web-core sub-process, first instance, second instance,
// hand-over to the assistant), the start sequence with its trace points, the orderly end.
#include "ShellUi.h"
#include "ShellUnits.h"

namespace velmora::shell {

class THostelaRun {
public:
  THostelaRun(IShellUi& ui, TShellUnits units) : ui_(ui), units_(units) {}
  // The exit code of a normal end (0); the second instance and the hand-over end the process
  // themselves with -1.
  int Run();
  // Serves messages for a while, answering the shell message with 0, then ends the process.
  [[noreturn]] void HandOverWait();

private:
  [[noreturn]] void SecondInstance();
  void ServeMessagesFor(int ms);
  // The orderly end; false when a call still runs and what it uses stays.
  bool Finalize();

  IShellUi& ui_;
  TShellUnits units_;
};

}  // namespace velmora::shell
