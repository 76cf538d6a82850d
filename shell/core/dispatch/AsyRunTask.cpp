#include "AsyRunTask.h"

#include <chrono>
#include <optional>

#include "Loomhost.h"
#include "WindowMessages.h"

namespace velmora::shell {

TAsyRunTask::TAsyRunTask() : thread_([this] { Execute(); }) {}

TAsyRunTask::~TAsyRunTask() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool TAsyRunTask::Stop(unsigned timeoutMs) {
  stop_ = true;
  if (!thread_.joinable()) return true;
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
  std::lock_guard lock(lock_);
  tasks_.reserve(tasks_.size() + 1);
  // Nothing throws from here on.
  task.aContext.reset(aContext);
  tasks_.push_back(std::move(task));
  return true;
}

void TAsyRunTask::Execute() {
  while (!stop_) {
    std::optional<TTaskInfo> task;
    {
      std::lock_guard lock(lock_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.back());
        tasks_.pop_back();
      }
    }
    if (!task) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    {
      std::lock_guard lock(lock_);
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
  try {
    task.aContext.reset();
  } catch (const std::exception& e) {
    Loomhost().Log("异步释放:%s[%s]时异常:%s", m.sExportName, m.sRealFunName, e.what());
  }
}

}  // namespace velmora::shell
