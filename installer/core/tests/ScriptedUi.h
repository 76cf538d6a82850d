#pragma once
// The window side of the installer for tests: a thread of its own that runs what the core hands
// it, and questions answered from a script.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InstallerPrompts.h"

namespace velmora::testing {

class TestWindowThread : public IWindowThread {
public:
  TestWindowThread() : thread_([this] { Loop(); }) {}
  ~TestWindowThread() override {
    Post({});  // an empty job ends the loop
    thread_.join();
  }

  void Send(const std::function<void()>& work) override {
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    Post([&] {
      work();
      std::lock_guard<std::mutex> guard(doneLock);
      done = true;
      doneSignal.notify_one();
    });
    std::unique_lock<std::mutex> lock(doneLock);
    doneSignal.wait(lock, [&] { return done; });
  }

  void Post(std::function<void()> work) override {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(work));
    changed_.notify_one();
  }

  // Runs `work` on the window thread and waits, for the test's own calls.
  void Run(const std::function<void()>& work) { Send(work); }
  std::thread::id Id() const { return thread_.get_id(); }

private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (!job) return;
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

// Answers questions in order from a script and records what was asked.
class ScriptedPrompts : public IInstallerPrompts {
public:
  struct Asked {
    std::string text, caption;
  };

  bool AskYesNo(const std::string& text, const std::string& caption) override { return Answer(text, caption); }
  bool AskRetryCancel(const std::string& text, const std::string& caption) override {
    return Answer(text, caption);
  }
  void ShowError(const std::string& text, const std::string& caption) override {
    std::lock_guard<std::mutex> guard(lock_);
    asked.push_back({text, caption});
  }

  // Answers to give, in order; with none left the answer is no (or cancel). `onAsk` runs before
  // each answer, on the asking thread.
  std::deque<bool> answers;
  std::function<void()> onAsk;
  std::vector<Asked> asked;

private:
  bool Answer(const std::string& text, const std::string& caption) {
    if (onAsk) onAsk();
    std::lock_guard<std::mutex> guard(lock_);
    asked.push_back({text, caption});
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::mutex lock_;
};

}  // namespace velmora::testing
