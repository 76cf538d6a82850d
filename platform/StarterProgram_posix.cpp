/*
 * Passes the start-up part's own file to the program it runs through three environment variables.
 * RunOnBehalf sets them and execs the program. AdoptStarterProgram, run first in that program,
 * takes them out and fills the two globals. AdoptedProgramPath and ProgramResourceFile read those
 * globals, which stay empty until adoption, so ProgramResourceFile answers /proc/self/exe until
 * then.
 */
#include "StarterProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* kPathVariable = "VELMORA_STARTER_PATH";
constexpr const char* kFdVariable = "VELMORA_STARTER_FD";
constexpr const char* kWorkDirVariable = "VELMORA_STARTER_WORKDIR";

// The handed file stays open, so it is read even when it was replaced or removed meanwhile, as
// the program's own file would be.
std::string g_resourceFile;
std::string g_programPath;

// Reads the variable and then removes it, so a later child never sees it; unset and empty both
// give "".
std::string TakeVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  unsetenv(name);
  return text;
}

}  // namespace

int RunOnBehalf(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) {
  const int self = open("/proc/self/exe", O_RDONLY);  // inherited across exec on purpose
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (self < 0 || n <= 0) return errno;
  setenv(kPathVariable, std::string(path, static_cast<size_t>(n)).c_str(), 1);
  setenv(kFdVariable, std::to_string(self).c_str(), 1);
  setenv(kWorkDirVariable, workDir.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // errno is saved before close, since close may change it.
  const int error = errno;
  close(self);
  return error;
}

StarterHandOver AdoptStarterProgram() {
  // All three variables are taken before any check, so they leave the environment even when the
  // hand-over is refused below.
  StarterHandOver handOver{TakeVariable(kPathVariable), TakeVariable(kWorkDirVariable)};
  const std::string fd = TakeVariable(kFdVariable);
  if (handOver.programPath.empty() || handOver.programPath.front() != '/') return {};
  char* end = nullptr;
  const long number = std::strtol(fd.c_str(), &end, 10);
  // The descriptor text must be all digits, above the three standard streams and still open; it
  // then stays open for reading but is closed on this process's next exec.
  if (!fd.empty() && *end == '\0' && number > 2 && fcntl(static_cast<int>(number), F_GETFD) >= 0) {
    fcntl(static_cast<int>(number), F_SETFD, FD_CLOEXEC);
    g_resourceFile = "/proc/self/fd/" + fd;
  } else {
    g_resourceFile = handOver.programPath;
  }
  g_programPath = handOver.programPath;
  return handOver;
}

const std::string& AdoptedProgramPath() { return g_programPath; }

std::string ProgramResourceFile() { return g_resourceFile.empty() ? "/proc/self/exe" : g_resourceFile; }

}  // namespace velmora
