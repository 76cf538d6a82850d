// Processes on Linux: /proc for the snapshot, kill for ending, pidfd_open + poll for waiting on
// any process, posix_spawn for starting.
#include "Processes.h"

#include "Paths.h"
#include "Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace velmora {

namespace {

// Reads a small /proc file whole; empty when it cannot be read.
std::string ReadProcFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...), or 0 when the process is gone.
char ProcessState(ProcessId pid) {
  std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the name in parentheses may hold anything
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// The process's start time, field 22 of its stat line (after the name in parentheses).
std::optional<uint64_t> StartTimeOf(ProcessId pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

// The full path of the process's program file, also when that file was removed meanwhile; empty
// (errno set) where the program link may not be read.
std::string ProgramPathOf(ProcessId pid) {
  char buf[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

// The file-name part of the process's program file. Empty for kernel threads and ended
// processes. Where the program link may not be read (another user's process), the first word
// of the command line stands in, then the kernel's short name.
std::string ProgramFileOf(ProcessId pid) {
  std::string base = "/proc/" + std::to_string(pid);
  const std::string path = ProgramPathOf(pid);
  if (!path.empty()) return ExtractFileName(path);
  if (errno == ENOENT) return {};
  std::string cmdline = ReadProcFile(base + "/cmdline");
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (!first.empty()) return ExtractFileName(first);
  std::string comm = ReadProcFile(base + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// Children this program started and has not collected yet. Only these are ever collected here,
// so that children of other parts of the program (which wait for their own) are left alone.
std::mutex g_childrenLock;
std::set<ProcessId> g_children;
// The exit codes of collected children that exited by themselves.
std::map<ProcessId, int> g_exitCodes;

// Forgets the collected child `pid`, keeping its exit code.
void Collected(ProcessId pid, pid_t rc, int status) {
  if (rc == pid && WIFEXITED(status)) g_exitCodes[pid] = WEXITSTATUS(status);
  g_children.erase(pid);
}

void RememberChild(ProcessId pid) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  g_children.insert(pid);
}

// Collects `pid` when it is one of ours and has ended; true when it was collected.
bool CollectChild(ProcessId pid) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  if (g_children.count(pid) == 0) return false;
  int status = 0;
  pid_t rc = waitpid(pid, &status, WNOHANG);
  if (rc == pid || (rc < 0 && errno == ECHILD)) {
    Collected(pid, rc, status);
    return true;
  }
  return false;
}

void CollectEndedChildren() {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  for (auto it = g_children.begin(); it != g_children.end();) {
    int status = 0;
    const ProcessId pid = *it++;
    pid_t rc = waitpid(pid, &status, WNOHANG);
    if (rc == pid || (rc < 0 && errno == ECHILD)) Collected(pid, rc, status);
  }
}

// The system call itself: glibc 2.36's <sys/pidfd.h> declares its wrapper without C linkage.
int PidfdOpen(ProcessId pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool IsChild(ProcessId pid) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  return g_children.count(pid) != 0;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == PathDelim) return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof(cwd))) return path;
  return IncludeTrailingPathDelimiter(cwd) + path;
}

// An address the user's own browser or mail program opens, not a file.
bool IsWebAddress(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"})
    if (text.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
  return false;
}

// posix_spawn with everything a started program must not get from us: open files beyond the
// standard three, blocked or ignored signals, our session.
StartOutcome Spawn(const std::string& file, bool searchPath, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
  CollectEndedChildren();
  std::vector<std::string> argStore;
  argStore.push_back(file);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  int rc = 0;
  if (!workingFolder.empty())
    rc = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  if (rc == 0)
    rc = searchPath ? posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                    : posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {0, rc};
  RememberChild(pid);
  return {pid, 0};
}

// Waiting where pidfd_open is not offered (old kernels, strict seccomp filters): look every few
// milliseconds.
WaitResult WaitByPolling(ProcessId pid, std::chrono::milliseconds timeout) {
  auto start = std::chrono::steady_clock::now();
  while (true) {
    if (CollectChild(pid)) return WaitResult::Ended;
    if (!IsChild(pid)) {
      char state = ProcessState(pid);
      if (state == 0 || state == 'Z' || state == 'X') return WaitResult::Ended;
    }
    if (timeout != kWaitForever && std::chrono::steady_clock::now() - start >= timeout)
      return WaitResult::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::vector<ProcessEntry> ProcessSnapshot() {
  std::vector<ProcessEntry> list;
  DIR* dir = opendir("/proc");
  if (!dir) return list;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (*name == '\0' ||
        !std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ProcessId pid = static_cast<ProcessId>(std::strtol(name, nullptr, 10));
    char state = ProcessState(pid);
    if (state == 0 || state == 'Z' || state == 'X') continue;
    std::string exe = ProgramFileOf(pid);
    if (exe.empty()) continue;
    list.push_back({pid, std::move(exe)});
  }
  closedir(dir);
  std::sort(list.begin(), list.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

std::optional<ProcessId> FindProcess(std::string_view fileName) {
  std::vector<ProcessId> ids = FindProcessIds(fileName);
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

std::vector<ProcessId> FindProcessIds(std::string_view fileName) {
  std::string wanted = ProgramBaseName(fileName);
  std::vector<ProcessId> ids;
  if (wanted.empty()) return ids;
  for (const auto& p : ProcessSnapshot())
    if (SameText(ProgramBaseName(p.exeFile), wanted)) ids.push_back(p.pid);
  return ids;
}

std::vector<RunningProgram> ProgramsRunningFrom(const std::string& folder) {
  const std::string prefix = IncludeTrailingPathDelimiter(folder);
  std::vector<RunningProgram> programs;
  for (const auto& p : ProcessSnapshot()) {
    if (p.pid == getpid()) continue;
    const std::string exe = ProgramPathOf(p.pid);
    if (!exe.empty() && exe.compare(0, prefix.size(), prefix) == 0)
      programs.push_back({p.pid, exe, StartTimeOf(p.pid).value_or(0)});
  }
  return programs;
}

bool EndProcess(ProcessId pid) {
  if (pid < 1) return false;  // 0 and -1 would reach process groups
  return kill(pid, SIGKILL) == 0;
}

std::optional<uint64_t> ProcessStartTime(ProcessId pid) {
  if (pid < 1) return std::nullopt;
  return StartTimeOf(pid);
}

bool EndSameProcess(ProcessId pid, uint64_t started) {
  if (pid < 1) return false;
  const int fd = PidfdOpen(pid);
  if (fd < 0) {
    // Without process handles the check and the signal are two steps; the gap is a few
    // microseconds against the question's seconds.
    if (errno != ENOSYS) return false;
    return StartTimeOf(pid) == started && kill(pid, SIGKILL) == 0;
  }
  // The handle holds this process: the id cannot pass to another while it is open.
  const bool same = StartTimeOf(pid) == started;
  const bool ended = same && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
  close(fd);
  return ended;
}

std::optional<int> ExitCodeOf(ProcessId pid) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  auto found = g_exitCodes.find(pid);
  if (found == g_exitCodes.end()) return std::nullopt;
  return found->second;
}

WaitResult WaitForProcess(ProcessId pid, std::chrono::milliseconds timeout) {
  if (pid < 1) return WaitResult::Failed;
  int fd = PidfdOpen(pid);
  if (fd < 0) {
    if (errno == ESRCH) {
      CollectChild(pid);
      return WaitResult::Ended;
    }
    if (errno == ENOSYS || errno == EPERM) return WaitByPolling(pid, timeout);
    return WaitResult::Failed;
  }
  const bool forever = timeout == kWaitForever;
  auto deadline =
      std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds(0) : timeout);
  WaitResult result = WaitResult::Failed;
  while (true) {
    int wait = -1;
    if (!forever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    }
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, wait);
    if (rc > 0) {
      result = WaitResult::Ended;
      break;
    }
    if (rc == 0) {
      if (!forever && std::chrono::steady_clock::now() >= deadline) {
        result = WaitResult::TimedOut;
        break;
      }
      continue;  // a wait longer than poll can take at once
    }
    if (errno != EINTR) break;
  }
  close(fd);
  if (result == WaitResult::Ended) CollectChild(pid);
  return result;
}

std::string StartOutcome::ErrorText() const { return error ? std::strerror(error) : ""; }

StartOutcome StartProgram(const std::string& program, std::string_view commandLine, ShowMode) {
  if (program.empty()) return {0, ENOENT};
  std::string file = Absolute(program);
  return Spawn(file, false, CommandLineArguments(program, commandLine), ExtractFilePath(file));
}

StartOutcome ShellOpen(const std::string& file, std::string_view parameters,
                       const std::string& workingFolder, ShowMode) {
  if (file.empty()) return {0, ENOENT};
  if (IsWebAddress(file)) return Spawn("xdg-open", true, {file}, workingFolder);
  std::string path = Absolute(file);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {0, errno};
  if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
    return Spawn(path, false, SplitCommandLine(parameters), workingFolder);
  return Spawn("xdg-open", true, {path}, workingFolder);
}

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool RunsAsAdministrator() { return geteuid() == 0; }

}  // namespace velmora
