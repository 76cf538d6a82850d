/*
 * Spawns helper programs with posix_spawn, optionally sending their standard streams to files, and
 * reaps them with waitpid. SpawnProbe is the single place that builds argv and file actions.
 * RunTool writes the input to a file, spawns, blocks until the tool ends, then reads the output
 * and error files back. WaitForFile polls for a file that a child is expected to create.
 */
#include "ProbeProcess.h"

#include "Sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {

std::string ProbePath() { return BinDir() + "platform_probe"; }

pid_t SpawnProbe(const std::vector<std::string>& args, const std::string& program,
                 const std::string& outFile, const std::string& inFile, const std::string& errFile) {
  // argv[0] is the program path, followed by args. store owns the strings, so argv's pointers stay
  // valid until posix_spawn returns.
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!inFile.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inFile.c_str(), O_RDONLY, 0);
  // Output and error files are created or truncated with mode 0644. An empty name leaves the child
  // with the parent's stream.
  for (const auto& [fd, file] : {std::pair{STDOUT_FILENO, &outFile}, std::pair{STDERR_FILENO, &errFile}})
    if (!file->empty())
      posix_spawn_file_actions_addopen(&actions, fd, file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // The path is used as given, with no PATH search. On failure no child exists, so nothing needs
  // reaping before the throw.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

int WaitExitCode(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait. Any other failure, such as a pid that is not a
  // child, gives -1.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForFile(const std::string& file, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  struct stat st {};
  while (stat(file.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& dir,
                   const std::string& input) {
  // The file names inside dir are fixed, so two RunTool calls on the same folder overwrite each
  // other's files.
  const std::string in = dir + "stdin", out = dir + "stdout", err = dir + "stderr";
  std::ofstream(in, std::ios::binary) << input;
  ToolResult r;
  r.code = WaitExitCode(SpawnProbe(args, BinDir() + tool, out, in, err));
  auto read = [](const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  r.out = read(out);
  r.err = read(err);
  return r;
}

}  // namespace velmora::testing
