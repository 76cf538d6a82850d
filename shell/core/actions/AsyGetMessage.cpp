/*
 * Runs page notifications on one background thread that starts on demand. Push stacks a task and
 * starts the thread when none is joinable. Execute takes the newest task and hands it to Run,
 * which either fetches messages through the "msg.SynFetchMsg" action for the page's MessageNotify,
 * or passes login info to UserLoginNotify. Deliver retries the page call with pauses. A generation
 * counter, read and written under lock_, lets Stop end the thread: the loop and every pause
 * compare it with the value the thread captured when it started.
 */
#include "AsyGetMessage.h"

#include <chrono>

#include "ActionRegistry.h"
#include "Loomhost.h"
#include "WindowMessages.h"

namespace velmora::shell {

namespace {

constexpr const char* kMessageNotify = "MessageNotify";
constexpr const char* kUserLoginNotify = "UserLoginNotify";

}  // namespace

// The function-local static is initialised once, even when the first calls come from several
// threads.
TAsyGetMessage& TAsyGetMessage::Instance() {
  static TAsyGetMessage* worker = new TAsyGetMessage;  // never released: the thread may outlive statics
  return *worker;
}

bool TAsyGetMessage::Push(TNotifyType kind, std::unique_ptr<TCallerContext> context) {
  {
    std::lock_guard lock(lock_);
    // The thread is not joinable before the first Push and after a Stop has moved it out, so the
    // next Push starts a fresh thread that captures the new generation_.
    if (!thread_.joinable()) {
      // Each thread gets a new flag, and the lambda holds its own shared copy, so Stop can still
      // read the flag after detaching the thread.
      ended_ = std::make_shared<std::atomic<bool>>(false);
      thread_ = std::thread([this, generation = generation_, ended = ended_] {
        Execute(generation);
        *ended = true;
      });
    }
    // Tasks are pushed to the back and taken from the back, so the most recent task runs first.
    tasks_.push_back({kind, std::move(context)});
  }
  // The worker's wait checks only the generation, so this wake does not cut its pause short. A new
  // task waits until the current pause of up to kTaskPauseMs ends.
  wake_.notify_all();
  Loomhost().Log("TAsyGetMessage 添加成功");
  // Returns true whenever it gets this far; a failure to start the thread throws instead.
  return true;
}

bool TAsyGetMessage::Stop(unsigned timeoutMs) {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
  std::vector<TTask> dropped;
  {
    std::lock_guard lock(lock_);
    // Bumping generation_ is what ends the thread, because Execute and Pause compare it with the
    // value they captured.
    ++generation_;
    // Waiting tasks are swapped out and destroyed when Stop returns, outside the lock, without
    // being run.
    dropped.swap(tasks_);
    thread = std::move(thread_);
    ended = ended_;
  }
  wake_.notify_all();
  // No thread was ever started, or an earlier Stop already took it, so there is nothing to wait
  // for.
  if (!thread.joinable()) return true;
  if (!WaitServingSentMessages([&] { return ended->load(); }, timeoutMs)) {
    Loomhost().Log("消息中心的异步线程未能按时结束");
    thread.detach();  // the worker is never released, so what the thread uses stays
    return false;
  }
  thread.join();
  return true;
}

// wait_for with a predicate returns true once the generation changes. Negated, true means the full
// time passed with no Stop. For example, a Stop during a 1000 ms retry wait returns false at once.
bool TAsyGetMessage::Pause(int ms, std::uint64_t generation) {
  std::unique_lock lock(lock_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return generation_ != generation; });
}

void TAsyGetMessage::Execute(std::uint64_t generation) {
  for (;;) {
    TTask task;
    {
      std::lock_guard lock(lock_);
      // A thread of an old generation leaves here, so it never takes tasks pushed for the thread a
      // later Push started.
      if (generation_ != generation) return;
      if (!tasks_.empty()) {
        task = std::move(tasks_.back());
        tasks_.pop_back();
      }
    }
    // The context is empty when the stack was empty; the loop then only pauses.
    if (task.context) {
      try {
        Run(task, generation);
      } catch (const std::exception& e) {
        Loomhost().Log("TAsyGetMessage 异常：%s", std::string(e.what()));
      }
      task.context.reset();
    }
    // There is one pause per round, whether or not a task ran. At most one task therefore starts
    // every kTaskPauseMs, and a Stop during the pause ends the loop.
    if (!Pause(kTaskPauseMs, generation)) return;
  }
}

std::vector<TPageName> TAsyGetMessage::PageFunctions() {
  return {{"register", kUserLoginNotify, {{"info", "json"}},
           "the current user's login information, after app.UpdateLoginUser made a user the current one"},
          {"register", kMessageNotify, {{"bizType", "text"}, {"messages", "json"}},
           "messages of a type that a background fetch (started by msg.GetMessage) found"}};
}

void TAsyGetMessage::Run(TTask& task, std::uint64_t generation) {
  loomhost::IJsCallerInf* params = task.context->iCallerParam->JsCallerParams();
  if (task.kind == NTMsg) {
    Loomhost().Log("同步拉消息开始！");
    // The fetch action runs on this thread with the task's own context, and its answer is read
    // back from sRetValue.
    CallAction("msg.SynFetchMsg", task.context.get());
    const std::string json = task.context->sRetValue;
    const std::string bizType = params->ParamCount() > 0 ? params->ParamAsText(0) : "";
    Loomhost().Log("同步拉消息结束！");
    // An answer shorter than 6 characters, such as "[]", counts as no messages, so the page is not
    // told.
    if (json.size() < 6) return;
    TValueList values;
    values.Add(bizType).Add(json);
    Deliver(kMessageNotify, values, "消息通知开始[" + bizType + "]！", "消息通知已送达[" + bizType + "]！",
            "未找到消息通知函数，稍候重试！", generation);
  } else if (params->ParamCount() > 0) {
    const std::string info = params->ParamAsText(0);
    TValueList values;
    values.Add(info);
    Deliver(kUserLoginNotify, values, "用户登录通知开始[len=" + std::to_string(info.size()) + "]！",
            "用户登录通知已送达！", "未找到用户登录通知函数，稍候重试！", generation);
  }
}

void TAsyGetMessage::Deliver(const char* funName, const TValueList& values, const std::string& startLine,
                             const std::string& doneLine, const std::string& retryLine, std::uint64_t generation) {
  // With kTries 20 and kRetryWaitMs 1000, a page that never registers the function is given up on
  // after about 20 s. A Stop ends the retries at the next pause.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    Loomhost().Log("%s", startLine);
    if (Loomhost().JsCaller().CallRegisterFun(funName, values.Data(), values.Count())) {
      Loomhost().Log("%s", doneLine);
      return;
    }
    Loomhost().Log("%s", retryLine);
    if (!Pause(kRetryWaitMs, generation)) return;
  }
}

bool AddAsyncTask(const std::string& label, TNotifyType kind, const TValueList& values) {
  bool added = false;
  try {
    loomhost::IAppContext* context = Loomhost().GetAppContext();
    auto caller = std::make_unique<TCallerContext>(context);
    context->Release();  // the caller context holds its own reference
    TranParamToJsCallerInf(values.Data(), values.Count(), context->JsCallerParams());
    added = TAsyGetMessage::Instance().Push(kind, std::move(caller));
  } catch (const std::exception& e) {
    Loomhost().Log("添加异步执行[%s]异常：%s", label, std::string(e.what()));
  }
  // The result is logged in both cases, including after a caught exception.
  Loomhost().Log(added ? "添加异步执行[%s]成功" : "添加异步执行[%s]失败！", label);
  return added;
}

}  // namespace velmora::shell
