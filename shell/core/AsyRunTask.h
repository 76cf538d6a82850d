#pragma once
// The action worker: queued calls run newest first on a thread of their own and answer their page
// through the web core.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ActionRegistry.h"

namespace velmora::shell {

struct TTaskInfo {
  TCefActionReference* ActInstance;
  TMethodInfo mthInfo;
  std::unique_ptr<TCallerContext> aContext;
};

class TAsyRunTask {
public:
  TAsyRunTask();
  ~TAsyRunTask();  // stops the thread, after the task it runs
  TAsyRunTask(const TAsyRunTask&) = delete;
  TAsyRunTask& operator=(const TAsyRunTask&) = delete;

  bool AppendTask(TCefActionReference* ActInstance, const TMethodInfo& mthInfo,
                  std::unique_ptr<TCallerContext> aContext);
  void Stop();

private:
  void Execute();
  void Run(TTaskInfo& task);

  std::mutex lock_;
  std::vector<TTaskInfo> tasks_;  // a stack: the newest runs first
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmora::shell
