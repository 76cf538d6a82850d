#include "ShellEnd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "ActionRegistry.h"
#include "BackgroundTasks.h"
#include "HttpClientIntf.h"
#include "Loomhost.h"
#include "TerminationRequest.h"

namespace velmora::shell {

namespace {

std::string StillRunning() {
  std::string names;
  for (const auto& list : {RunningActionTasks(), RunningBackgroundTasks()})
    for (const auto& name : list) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace

void ArmLastGuard(int exitCode, unsigned timeoutMs) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  std::thread([exitCode, timeoutMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    // The log line is written beside the end, never before it: the web core's log holds its lock
    // across file I/O (a stuck home folder, a log file that is a FIFO nobody reads), and what
    // still runs is read under the workers' locks, either of which may never come free.
    auto logged = std::make_shared<std::binary_semaphore>(0);
    std::thread([logged, timeoutMs] {
      try {
        Loomhost().Log("程序未能在%d毫秒内结束，强制退出；仍在运行:%s", static_cast<int>(timeoutMs), StillRunning());
      } catch (...) {
      }
      logged->release();
    }).detach();
    logged->try_acquire_for(std::chrono::milliseconds(kLastLogMs));
    std::_Exit(exitCode);
  }).detach();
}

void GuardTerminationRequests(int exitCode) {
  std::thread([exitCode] {
    WaitForTerminationRequest();
    ArmLastGuard(exitCode);
  }).detach();
}

bool EndShellCore(unsigned timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CancelHttpRequests();
  const bool workersEnded = ReleaseActionRegistry(timeoutMs);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const auto background = WaitForBackgroundTasks(static_cast<unsigned>(std::max<std::int64_t>(0, left.count())));
  if (!background.empty()) Loomhost().Log("后台任务未能按时结束，仍在运行:%s", StillRunning());
  return workersEnded && background.empty();
}

}  // namespace velmora::shell
