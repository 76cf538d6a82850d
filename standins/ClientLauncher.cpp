// The client launcher ZephEvenue: a program of the maker that the installer starts when its
// finish button is pressed and that the desktop shortcut starts. Its stand-in records the start
// and, when the shell is installed beside it, starts the shell with the launcher's own arguments,
// waits for it and records how it ended.
#include "Paths.h"
#include "Processes.h"
#include "StartRecord.h"

using namespace velmora;

int main() {
  const std::vector<std::string> args = CommandLineArgs();
  standins::RecordStart(args);
  standins::LingerIfAsked();
  const std::string shell = ExtractFilePath(ProgramPath()) + "Hostela";
  if (!FileExists(shell)) return 0;
  std::vector<std::string> commandLine{shell};
  commandLine.insert(commandLine.end(), args.begin(), args.end());
  const StartOutcome started = StartProgram(shell, JoinCommandLine(commandLine));
  if (!started) return 1;
  WaitForProcess(started.pid, kWaitForever);
  standins::RecordEnd("Hostela", ExitCodeOf(started.pid));
  return 0;
}
