/*
 * Starts detached threads and records each one's name in a shared list under one mutex. The thread
 * removes the name and signals a condition variable when the body returns or throws. The first
 * call registers an exit handler that cancels HTTP requests and then waits, bounded, for the list
 * to empty. The query functions copy the list under the same lock.
 */
#include "BackgroundTasks.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "HttpClientIntf.h"

namespace velmora::shell {

namespace {

struct TRunning {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> names;
};

// Never destroyed: a task may outlive the wait at the end.
TRunning& Running() {
  static TRunning* running = new TRunning;
  return *running;
}

void WaitAtExit() {
  CancelHttpRequests();
  WaitForBackgroundTasks(kBackgroundEndWaitMs);
}

}  // namespace

void RunInBackground(std::string name, std::function<void()> body) {
  // A function-local static, so the exit handler is registered once, on the first task, even when
  // tasks start from several threads.
  static const bool atExit = std::atexit(WaitAtExit) == 0;
  (void)atExit;
  TRunning& running = Running();
  {
    std::lock_guard lock(running.lock);
    // Names may repeat. Each thread erases only the first equal entry, so every push is matched by
    // exactly one erase.
    running.names.push_back(name);
  }
  std::thread([&running, name = std::move(name), body = std::move(body)] {
    try {
      body();
    } catch (...) {
    }
    std::lock_guard lock(running.lock);
    for (auto it = running.names.begin(); it != running.names.end(); ++it)
      if (*it == name) {
        running.names.erase(it);
        break;
      }
    running.changed.notify_all();
  }).detach();
}

std::vector<std::string> WaitForBackgroundTasks(unsigned timeoutMs) {
  TRunning& running = Running();
  std::unique_lock lock(running.lock);
  // The predicate returns at once when nothing runs and guards against spurious wakeups.
  running.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return running.names.empty(); });
  return running.names;
}

std::vector<std::string> RunningBackgroundTasks() {
  TRunning& running = Running();
  std::lock_guard lock(running.lock);
  return running.names;
}

}  // namespace velmora::shell
