#include "Sandbox.h"

#include "SandboxEnvironment.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace velmora::testing {

namespace {

std::string g_root;
pid_t g_owner = 0;
bool g_endAtOnce = false;

// After the static objects of libraries the tests loaded, which may still write when they go
// (their exit handlers run before this earlier one); never in a forked child.
void RemoveSandbox() {
  if (getpid() == g_owner) LeaveSandbox(g_root);
}

// A process of its own that removes the sandbox once the test process is gone, whatever way it
// went: a death test's child ends with _exit, a crash or a timeout skips the exit handlers, and
// Chromium's threads may write into the profile after the removal at exit. It waits for the end
// of a pipe only this process holds; forked before any thread exists.
void WatchSandbox(const std::string& root) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t watcher = fork();
  if (watcher == 0) {
    // Holding none of the test's output: whoever reads it must see it end with the test. The
    // pipe's end moves above the standard ones first, as it may be one of them when the test
    // was started with a standard stream closed.
    const int end = fcntl(ends[0], F_DUPFD, STDERR_FILENO + 1);
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    close_range(STDERR_FILENO + 1, end - 1, 0);
    close_range(end + 1, ~0U, 0);
    if (end < 0 || chdir("/") != 0) _exit(1);
    char byte;
    while (read(end, &byte, 1) < 0 && errno == EINTR) {
    }
    LeaveSandbox(root);
    _exit(0);
  }
  close(ends[0]);
  if (watcher < 0) close(ends[1]);  // without a watcher the removal at exit still runs
}

}  // namespace

const std::string& SandboxRoot() { return g_root; }

void EndAtOnceAfterTests() { g_endAtOnce = true; }

void SandboxTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = g_root + "tests/" + info->test_suite_name() + "." + info->name() + "/";
  for (char& c : dir_)
    if (c == '\\') c = '_';
  std::filesystem::remove_all(dir_);  // a repeated run (--gtest_repeat) starts empty as well
  std::filesystem::create_directories(dir_ + "home");
  drive_ = UseSystemFolders(dir_);
  setenv("HOME", (dir_ + "home").c_str(), 1);
  // Whatever a test spells relative, or leaves empty, stays in its own folder.
  std::filesystem::current_path(dir_);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
               const std::vector<std::string>& env) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The extra entries replace inherited ones of the same name.
  auto overridden = [&](const std::string& entry) {
    for (const std::string& extra : env)
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) return true;
    return false;
  };
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipefd[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) out->append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BinDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.rfind('/') + 1);
}

}  // namespace velmora::testing

int main(int argc, char** argv) {
  using namespace velmora::testing;
  g_root = EnterSandbox("velmora-test");
  if (!g_root.empty()) WatchSandbox(g_root);
  // A path a test spells relative lands in the sandbox as well, never where the run was started.
  if (g_root.empty() || chdir(g_root.c_str()) != 0) return 2;
  g_owner = getpid();
  std::atexit(RemoveSandbox);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#ifndef __SANITIZE_THREAD__  // its reports decide the exit code at exit
  if (g_endAtOnce) {
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check();
#endif
    RemoveSandbox();
    std::fflush(nullptr);
    std::_Exit(result);
  }
#endif
  return result;
}
