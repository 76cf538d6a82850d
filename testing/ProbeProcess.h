#pragma once
// Starting programs in the background from tests without the code under test: posix_spawn and
// waitpid.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::testing {

// bin/platform_probe.
std::string ProbePath();

// Starts `program` with `args`; the child's standard output goes to `outFile`, its standard input
// comes from `inFile` and its standard error goes to `errFile`, each when given.
pid_t SpawnProbe(const std::vector<std::string>& args, const std::string& program = ProbePath(),
                 const std::string& outFile = "", const std::string& inFile = "",
                 const std::string& errFile = "");

// A command-line tool of bin/ run to its end: `input` on its standard input, the three streams
// through files in `dir`.
struct ToolResult {
  int code = -1;
  std::string out;
  std::string err;
};
ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& dir,
                   const std::string& input = "");

// Waits for a child and gives its exit code; -1 when it did not exit normally.
int WaitExitCode(pid_t pid);

// Waits until `file` exists; false after `timeout`.
bool WaitForFile(const std::string& file,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace velmora::testing
