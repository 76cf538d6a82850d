#pragma once
// The message centre's worker: background fetches that tell the page "MessageNotify" when they
// found messages, and account updates for the page's "UserLoginNotify". Tasks run newest first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ActionDescription.h"
#include "ShellValues.h"
#include "uCustomAttributeUnit.h"

namespace velmora::shell {

enum TNotifyType { NTMsg, NTUser };

class TAsyGetMessage {
public:
  // The process's worker; its thread starts with the first task.
  static TAsyGetMessage& Instance();
  // The page functions it calls (through Loomhost.register) and with what.
  static std::vector<TPageName> PageFunctions();

  bool Push(TNotifyType kind, std::unique_ptr<TCallerContext> context);
  // Ends the thread without running the tasks still waiting (tries and waits stop at once); a
  // later Push starts it again. For the end of the message centre the tasks call into. Waits at
  // most `timeoutMs` (serving what the thread sends this one) for a call the thread is in; false
  // when it has not come back, and the thread is left to end by itself.
  bool Stop(unsigned timeoutMs);

  // How often a page function is tried, and the pauses, in milliseconds.
  static constexpr int kTries = 20;
  static constexpr int kRetryWaitMs = 1000;
  static constexpr int kTaskPauseMs = 500;

private:
  struct TTask {
    TNotifyType kind;
    std::unique_ptr<TCallerContext> context;
  };
  // The loop of the thread of one generation; a Stop ends its generation.
  void Execute(std::uint64_t generation);
  void Run(TTask& task, std::uint64_t generation);
  // Calls the page function up to kTries times, with the log lines of each try.
  void Deliver(const char* funName, const TValueList& values, const std::string& startLine,
               const std::string& doneLine, const std::string& retryLine, std::uint64_t generation);
  // Waits; false when the generation was stopped meanwhile.
  bool Pause(int ms, std::uint64_t generation);

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<TTask> tasks_;  // a stack: the newest runs first
  std::uint64_t generation_ = 0;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> ended_;  // the running thread's: set when its loop is left
};

// Puts a task with the arguments on the worker and logs "添加异步执行[label]成功" (or "失败！").
bool AddAsyncTask(const std::string& label, TNotifyType kind, const TValueList& values);

}  // namespace velmora::shell
