#pragma once
// A program started by a start-up part on behalf of the file the user started: the start-up part
// (free of the libraries the program needs) unpacks the program with its runtime and runs it in
// its own place, handing over its file; that file then stands in for the program's own file:
// ProgramPath() names it and the program's resources are read from it.
#include <string>
#include <vector>

namespace velmora {

// The start-up part's side: replaces this process by `program` with `args` (after argv[0]),
// handing over this program's file and the working folder it chose. Returns only when the
// program could not be run, with the system's error number.
int RunOnBehalf(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir);

struct StarterHandOver {
  std::string programPath;  // the file the user started; empty when not started on its behalf
  std::string workDir;      // the working folder the start-up part chose
};

// The started program's side, first thing in main: takes the hand-over out of the environment
// (programs started later do not inherit it) and makes the handed file the program's own.
StarterHandOver AdoptStarterProgram();

// The handed file's path; empty while none is adopted.
const std::string& AdoptedProgramPath();
// The file resources are read from: the handed file while one is adopted, else the program's own.
std::string ProgramResourceFile();

}  // namespace velmora
