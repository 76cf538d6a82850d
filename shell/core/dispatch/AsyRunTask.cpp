/*
 * Runs queued action calls on a thread of its own and answers each page with CallJsFunction.
 * AppendTask puts a task on tasks_ under lock_ and wakes Execute, which pops the newest, names it
 * in running_ and runs it outside the lock. Stop sets stop_ and waits for ended_, set last as
 * Execute leaves, before joining.
 */
#include "AsyRunTask.h"

#include <optional>

#include "Loomhost.h"
#include "WindowMessages.h"

namespace velmora::shell {

// thread_ is the last member, so the lock, queue and flags exist before Execute starts on the new
// thread.
TAsyRunTask::TAsyRunTask() : thread_([this] { Execute(); }) {}

TAsyRunTask::~TAsyRunTask() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void TAsyRunTask::RequestStop() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  queued_.notify_one();
}

bool TAsyRunTask::Stop(unsigned timeoutMs) {
  RequestStop();
  if (!thread_.joinable()) return true;
  // Waiting on ended_ rather than on join lets a task that never returns end the wait at
  // timeoutMs.
  if (!WaitServingSentMessages([this] { return ended_.load(); }, timeoutMs)) return false;
  thread_.join();
  return true;
}

std::string TAsyRunTask::RunningTask() {
  std::lock_guard lock(lock_);
  return running_;
}

bool TAsyRunTask::AppendTask(TCefActionReference* ActInstance, const TMethodInfo& mthInfo,
                             TCallerContext* aContext) {
  Loomhost().Log("异步任务添加:%s[%s]%s", mthInfo.sExportName, mthInfo.sRealFunName,
                 ActInstance->MetaclassType.className);
  TTaskInfo task{ActInstance, mthInfo, nullptr};
  {
    std::lock_guard lock(lock_);
    // Reserving first means push_back cannot throw once the context is owned, so a failed append
    // leaves it with the caller.
    tasks_.reserve(tasks_.size() + 1);
    // Nothing throws from here on.
    task.aContext.reset(aContext);
    tasks_.push_back(std::move(task));
  }
  queued_.notify_one();
  return true;
}

void TAsyRunTask::Execute() {
  while (true) {
    std::optional<TTaskInfo> task;
    {
      // Woken by each append rather than polling, so a call starts as soon as it is queued; the
      // newest queued task still runs first.
      std::unique_lock lock(lock_);
      queued_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) break;
      task = std::move(tasks_.back());
      tasks_.pop_back();
      running_ = task->mthInfo.sExportName;
    }
    Run(*task);
    std::lock_guard lock(lock_);
    running_.clear();
  }
  try {
    Loomhost().Log("异步任务线程已退出！");
  } catch (...) {
  }
  ended_ = true;
}

void TAsyRunTask::Run(TTaskInfo& task) {
  const TMethodInfo& m = task.mthInfo;
  try {
    Loomhost().Log("异步任务，获取到一个任务:%s[%s]", m.sExportName, m.sRealFunName);
    TCallerContext& context = *task.aContext;
    if (!m.sRealFunName.empty()) {
      Loomhost().Log("异步任务执行:%s[%s]%s", m.sExportName, m.sRealFunName,
                     task.ActInstance->MetaclassType.className);
      context.sRetValue = task.ActInstance->Invoke(m.sRealFunName, &context);
    }
    // stop_ is read after the call, so a task that finishes while Stop waits has its answer
    // dropped.
    if (stop_)
      Loomhost().Log("程序正在结束，异步应答已丢弃:%s[%s]", m.sExportName, m.sRealFunName);
    else
      Loomhost().JsCaller().CallJsFunction(context.iCallerParam->WebID(), context.iCallerParam->CallerNo(),
                                           context.sRetValue.c_str());
  } catch (const std::exception& e) {
    try {
      Loomhost().Log("异步执行:%s[%s]时异常:%s", m.sExportName, m.sRealFunName, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      Loomhost().Log("异步执行:%s[%s]时异常:%s", m.sExportName, m.sRealFunName, "unknown exception");
    } catch (...) {
    }
  }
  // Releasing the context drops its app-context reference here on the worker thread, logged when
  // it throws.
  try {
    task.aContext.reset();
  } catch (const std::exception& e) {
    Loomhost().Log("异步释放:%s[%s]时异常:%s", m.sExportName, m.sRealFunName, e.what());
  }
}

}  // namespace velmora::shell
