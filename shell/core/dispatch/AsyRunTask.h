#pragma once
// The action worker: queued calls run newest first on a thread of their own and answer their page
// through the web core.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ActionReference.h"

namespace velmora::shell {

struct TTaskInfo {
  TCefActionReference* ActInstance;
  TMethodInfo mthInfo;
  std::unique_ptr<TCallerContext> aContext;
};

class TAsyRunTask {
public:
  TAsyRunTask();
  ~TAsyRunTask();  // stops the thread, after the task it runs; the owner stops it first
  TAsyRunTask(const TAsyRunTask&) = delete;
  TAsyRunTask& operator=(const TAsyRunTask&) = delete;

  // Takes the context over only once it is queued: when this throws, the caller still owns it.
  bool AppendTask(TCefActionReference* ActInstance, const TMethodInfo& mthInfo, TCallerContext* aContext);
  // Tells the thread to stop: the task it runs finishes, its answer is dropped (the page is going
  // away), the queued ones never run. Waits at most `timeoutMs`, serving meanwhile what the task
  // sends the calling thread; false when the task has not come back by then.
  bool Stop(unsigned timeoutMs);
  // The exported name of the task running now, "" when idle.
  std::string RunningTask();

private:
  void RequestStop();
  void Execute();
  void Run(TTaskInfo& task);

  std::mutex lock_;
  std::condition_variable queued_;  // a task was appended, or the thread is to stop
  std::vector<TTaskInfo> tasks_;  // a stack: the newest runs first
  std::string running_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace velmora::shell
