// The process's windows, its threads' queues and its window classes.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "FileUpdate.h"
#include "Paths.h"
#include "Text.h"
#include "WindowMessagesInternal_posix.h"

namespace velmora {

using msgimpl::Clock;
using msgimpl::Completion;

namespace {

// Requests to a window's IWindowState travel as messages of their own, so that they run on the
// owner thread and reach other processes' windows too. Procedures never see them.
enum : UINT {
  // Deliver recognises these requests only by the range from kStateIsIconic to kStateFocus, so a
  // new request must go inside that range or it will reach the procedure as an ordinary message.
  kStateIsIconic = 0x7FFF0001,
  kStateMinimize,
  kStateRestore,
  kStateForeground,
  kStateIsForeground,
  kStateFocus,
};

// fromOtherProcess is put into t_fromOtherProcess while the procedure runs, so
// InSendMessageFromOtherProcess answers for the message being handled.
struct PostedItem {
  HWND window = 0;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool fromOtherProcess = false;
};

// complete runs when ServeSent handles the item, or with NoWindow when the owner thread ends first
// and ThreadEnded hands the item back.
struct SentItem : PostedItem {
  // When dwData is set, ServeSent builds the COPYDATASTRUCT from bytes and ignores lParam.
  std::optional<std::uint64_t> dwData;  // copy-data travels as its own copy
  std::string bytes;
  Completion complete;
};

// One queue per thread, made on first use by CurrentQueue. Sent and posted items wait under m_,
// and the eventfd counter wakes whoever polls Fd(). ServeSent empties the sent items before each
// posted one is delivered.
class ThreadQueue {
public:
  // Because the eventfd is non-blocking, Drain on a counter of zero returns at once instead of
  // waiting.
  ThreadQueue() : tid_(static_cast<int>(gettid())), efd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadQueue() { close(efd_); }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  int Tid() const { return tid_; }
  int Fd() const { return efd_; }
  // Adds one to the eventfd counter, which keeps Fd() readable until the next Drain.
  void Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(efd_, &one, sizeof one);
  }
  // A single read takes the whole counter back to zero, so several Signals produce one wake-up.
  void Drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] auto n = read(efd_, &value, sizeof value);
  }

  // Signal is sent after the lock is released. The call returns false once Kill has run, and the
  // caller must then answer the item itself.
  bool PushSent(SentItem&& item) {
    {
      std::lock_guard lock(m_);
      if (dead_) return false;
      sent_.push_back(std::move(item));
    }
    Signal();
    return true;
  }
  bool PushPosted(const PostedItem& item) {
    {
      std::lock_guard lock(m_);
      if (dead_) return false;
      posted_.push_back(item);
    }
    Signal();
    return true;
  }
  std::optional<SentItem> PopSent() {
    std::lock_guard lock(m_);
    if (sent_.empty()) return std::nullopt;
    SentItem item = std::move(sent_.front());
    sent_.pop_front();
    return item;
  }
  std::optional<PostedItem> PopPosted() {
    std::lock_guard lock(m_);
    if (posted_.empty()) return std::nullopt;
    PostedItem item = posted_.front();
    posted_.pop_front();
    return item;
  }
  std::size_t PostedCount() {
    std::lock_guard lock(m_);
    return posted_.size();
  }
  // Quit only sets a flag; nothing is queued. A second call before TakeQuit replaces the code.
  void Quit(int code) {
    {
      std::lock_guard lock(m_);
      quit_ = true;
      quitCode_ = code;
    }
    Signal();
  }
  bool QuitRequested() {
    std::lock_guard lock(m_);
    return quit_;
  }
  // Clearing the flag lets a later RunMessageLoop on this thread run again.
  int TakeQuit() {
    std::lock_guard lock(m_);
    quit_ = false;
    return quitCode_;
  }
  // The thread is ending: nothing more is queued, and what waits is handed back unanswered.
  std::deque<SentItem> Kill() {
    // dead_ stays set, so every later push is refused. The caller completes the returned items.
    std::lock_guard lock(m_);
    dead_ = true;
    posted_.clear();
    return std::move(sent_);
  }

private:
  const int tid_;
  const int efd_;
  std::mutex m_;
  std::deque<SentItem> sent_;
  std::deque<PostedItem> posted_;
  bool dead_ = false;
  bool quit_ = false;
  int quitCode_ = 0;
};

// proc and state are shared pointers so that Deliver can copy them under the table lock and call
// them after it is released. Replacing them while a call runs leaves the running copy alive. state
// stays null until SetWindowState sets it.
struct WindowRecord {
  HWND parent = 0;
  std::string className;
  std::string title;
  std::shared_ptr<const WNDPROC> proc;
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<IWindowState> state;
};

struct ClassRecord {
  WNDCLASS windowClass;
};

// Never destroyed: threads may still end, and windows with them, while the process exits.
struct Table {
  // Guards every field of the table, including the class list and the registered-message cache.
  std::mutex m;
  std::map<HWND, WindowRecord> windows;  // in creation order
  // CreateWindow increments this before each use and skips zero, so the low half of a handle is
  // never zero.
  std::uint32_t nextSerial = 0;
  // Set by ApplicationWindow. It goes back to 0 when that window is destroyed or its thread ends.
  HWND application = 0;
  std::vector<WNDCLASS> classes;
  // Filled by RegisterWindowMessage, so each name reads the shared file at most once per process.
  std::map<std::string, UINT> registered;  // runtime folder + name in lower case
};

Table& TheTable() {
  // The table is allocated on the heap and never deleted. It stays usable from thread-local
  // destructors that run during exit.
  static Table* table = [] {
    auto* t = new Table;
    // A number that a handle of an earlier process with the same id is unlikely to have had.
    t->nextSerial = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count() & 0xFFFFF) << 8;
    return t;
  }();
  return *table;
}

// Declared ahead because QueueHolder's destructor calls it.
void ThreadEnded(const std::shared_ptr<ThreadQueue>& queue);

// Set once the thread's queue has gone with its thread-local objects (a thread that ends, or the
// thread that calls exit, before its exit handlers run); plain, so it outlives them.
thread_local bool t_queueGone = false;

// The thread-local destructor runs when the thread exits. It removes the thread's windows and
// answers what was still waiting to be sent.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    // Set first, so WaitServingSentMessages can tell, without touching t_queue, that CurrentQueue
    // must no longer be used.
    t_queueGone = true;
    if (queue) ThreadEnded(queue);
  }
};
thread_local QueueHolder t_queue;
// The calling thread's last error, returned by LastMessageError. SendCore, PostMessage and
// BroadcastMessage clear it on entry.
thread_local std::string t_error;
thread_local bool t_fromOtherProcess = false;

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  // The calling thread owns its queue from its first call here; windows made later are bound to
  // it.
  if (!t_queue.queue) t_queue.queue = std::make_shared<ThreadQueue>();
  return t_queue.queue;
}

// Handles carry the process id in the upper 32 bits and the serial in the lower 32. Example: pid
// 0x10E1 with serial 0x1234501 gives 0x000010E101234501.
int PidOf(HWND window) { return static_cast<int>(window >> 32); }
bool IsHere(HWND window) { return PidOf(window) == getpid(); }

// Returns false so that callers can write `return Fail(...), std::nullopt;` and keep the text in
// t_error.
bool Fail(std::string text) {
  t_error = std::move(text);
  return false;
}

std::string Describe(HWND window) {
  char text[32];
  // "%#llx" prints a zero handle as "0" with no 0x in front.
  snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(window));
  return text;
}

// Null for a handle missing from this process's table, which includes every handle of another
// process.
std::shared_ptr<ThreadQueue> OwnerOf(HWND window) {
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  auto it = t.windows.find(window);
  return it == t.windows.end() ? nullptr : it->second.owner;
}

// Foreground answers whether the window is in front after the request. The other actions answer 1,
// and the queries answer the state they read.
LRESULT ApplyState(IWindowState& state, UINT msg) {
  switch (msg) {
    case kStateIsIconic: return state.IsMinimized();
    case kStateMinimize: state.Minimize(); return 1;
    case kStateRestore: state.Restore(); return 1;
    case kStateForeground: state.BringToFront(); return state.IsForeground();
    case kStateIsForeground: return state.IsForeground();
    case kStateFocus: state.SetFocus(); return 1;
    default: return 0;
  }
}

// Restores the earlier value on exit, so a procedure that sends to a window on its own thread does
// not lose the outer message's flag.
struct FromOtherProcessScope {
  explicit FromOtherProcessScope(bool value) : saved(t_fromOtherProcess) { t_fromOtherProcess = value; }
  ~FromOtherProcessScope() { t_fromOtherProcess = saved; }
  bool saved;
};

// Runs the window's procedure on this thread; nothing when the window is gone.
std::optional<LRESULT> Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                               bool fromOtherProcess) {
  // Only these copies are taken under the lock. The procedure runs without it, so it may create,
  // destroy or send to windows without deadlocking on the table.
  std::shared_ptr<const WNDPROC> proc;
  std::shared_ptr<IWindowState> state;
  std::string className;
  {
    auto& t = TheTable();
    std::lock_guard lock(t.m);
    auto it = t.windows.find(window);
    if (it == t.windows.end()) return std::nullopt;
    proc = it->second.proc;
    state = it->second.state;
    className = it->second.className;
  }
  // State requests never reach the procedure. A window without an IWindowState answers 0.
  if (msg >= kStateIsIconic && msg <= kStateFocus) return state ? ApplyState(*state, msg) : 0;
  // An empty procedure, such as the one ApplicationWindow passes, answers 0 and still counts as
  // delivered.
  if (!proc || !*proc) return 0;
  FromOtherProcessScope scope(fromOtherProcess);
  // An exception is logged and answered with 0. It does not escape into the loop that called
  // Deliver, and the sender still sees the message as delivered.
  try {
    return (*proc)(window, msg, wParam, lParam);
  } catch (const std::exception& e) {
    msgimpl::LogMessageProblem("procedure of a " + className + " window failed on message " +
                               std::to_string(msg) + ": " + e.what());
  } catch (...) {
    msgimpl::LogMessageProblem("procedure of a " + className + " window failed on message " +
                               std::to_string(msg));
  }
  return 0;
}

void ServeSent(ThreadQueue& queue) {
  // Keeps popping until the queue is empty, so sends that arrive while a procedure runs are served
  // in the same pass.
  while (auto item = queue.PopSent()) {
    std::optional<LRESULT> result;
    if (item->dwData) {
      // The receiver's own copy, with a zero byte after it that is not part of the data.
      item->bytes.push_back('\0');
      // cbData leaves out the added zero. Five data bytes become a six-byte buffer with cbData 5.
      // The structure lives only for this one Deliver call.
      COPYDATASTRUCT data{static_cast<std::uintptr_t>(*item->dwData),
                          static_cast<std::uint32_t>(item->bytes.size() - 1), item->bytes.data()};
      result = Deliver(item->window, item->msg, item->wParam, reinterpret_cast<LPARAM>(&data),
                       item->fromOtherProcess);
    } else {
      result = Deliver(item->window, item->msg, item->wParam, item->lParam, item->fromOtherProcess);
    }
    // Deliver returns nothing when the window was destroyed after the item was queued, and the
    // sender then gets NoWindow.
    item->complete(result ? wire::Status::Done : wire::Status::NoWindow, result.value_or(0));
  }
}

void ThreadEnded(const std::shared_ptr<ThreadQueue>& queue) {
  // Killing the queue first stops new items arriving while the windows are removed.
  auto waiting = queue->Kill();
  {
    auto& t = TheTable();
    std::lock_guard lock(t.m);
    for (auto it = t.windows.begin(); it != t.windows.end();) {
      if (it->second.owner == queue) {
        if (it->first == t.application) t.application = 0;
        // Windows removed this way get no WM_DESTROY, unlike those removed by DestroyWindow.
        it = t.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Completions run after the table lock is released, because each one may signal another thread's
  // queue.
  for (auto& item : waiting) item.complete(wire::Status::NoWindow, 0);
}

// The copy-data a WM_COPYDATA send points at, checked; false with the error set when refused.
bool ReadCopyData(LPARAM lParam, std::uint64_t* dwData, std::string* bytes) {
  if (lParam == 0) return Fail("WM_COPYDATA without its data");
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // The size is checked before any byte is read, so an oversized claim is refused without touching
  // lpData.
  if (data->cbData > kMaxCopyData)
    return Fail("copy-data of " + std::to_string(data->cbData) + " bytes is over the limit of " +
                std::to_string(kMaxCopyData) + " bytes");
  if (data->cbData > 0 && data->lpData == nullptr) return Fail("copy-data without its bytes");
  *dwData = data->dwData;
  bytes->assign(static_cast<const char*>(data->lpData), data->cbData);
  return true;
}

// Shared with the completion, so a completion that runs after SendHere has given up still writes
// to live memory. The release/acquire pair on done publishes status and result.
struct Waiter {
  std::atomic<bool> done{false};
  wire::Status status = wire::Status::Done;
  LRESULT result = 0;
};

std::optional<LRESULT> SendHere(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                std::optional<Clock::time_point> deadline) {
  // Handles of other processes never reach here; SendCore routes them to RemoteSend.
  auto owner = OwnerOf(window);
  if (!owner) return Fail("no window " + Describe(window)), std::nullopt;
  const auto& me = CurrentQueue();
  // A send to a window of the calling thread calls the procedure directly and bypasses the queue,
  // so it cannot wait on itself.
  if (owner == me) {
    auto result = Deliver(window, msg, wParam, lParam, false);
    if (!result) Fail("no window " + Describe(window));
    return result;
  }
  SentItem item{{window, msg, wParam, lParam, false}, std::nullopt, {}, {}};
  if (msg == WM_COPYDATA) {
    // Copied, so that a sender that stops waiting leaves nothing dangling behind.
    std::uint64_t dwData = 0;
    if (!ReadCopyData(lParam, &dwData, &item.bytes)) return std::nullopt;
    item.dwData = dwData;
  }
  auto waiter = std::make_shared<Waiter>();
  // Held weakly, so a completion that runs after the sending thread ended neither keeps its queue
  // alive nor signals it.
  std::weak_ptr<ThreadQueue> sender = me;
  item.complete = [waiter, sender](wire::Status status, LRESULT result) {
    waiter->status = status;
    waiter->result = result;
    waiter->done.store(true, std::memory_order_release);
    if (auto queue = sender.lock()) queue->Signal();
  };
  if (!owner->PushSent(std::move(item)))
    return Fail("the thread of window " + Describe(window) + " has ended"), std::nullopt;
  // While it waits, this thread serves messages sent to its own windows, so two threads sending to
  // each other both get answered. With no deadline the wait has no limit.
  if (!msgimpl::WaitServingSent([&] { return waiter->done.load(std::memory_order_acquire); },
                                deadline))
    return Fail("window " + Describe(window) + " did not answer in time"), std::nullopt;
  if (waiter->status != wire::Status::Done)
    return Fail("window " + Describe(window) + " went away before it answered"), std::nullopt;
  return waiter->result;
}

std::optional<LRESULT> SendCore(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                std::optional<unsigned> timeoutMs) {
  t_error.clear();
  if (window == 0) return Fail("no window"), std::nullopt;
  std::optional<Clock::time_point> deadline;
  // A local send without a timeout may wait forever. Only cross-process sends get a default limit,
  // further down.
  if (timeoutMs) deadline = Clock::now() + std::chrono::milliseconds(*timeoutMs);
  if (IsHere(window)) return SendHere(window, msg, wParam, lParam, deadline);

  wire::Send send{0, window, msg, wParam, lParam, std::nullopt, {}};
  if (msg == WM_COPYDATA) {
    std::uint64_t dwData = 0;
    if (!ReadCopyData(lParam, &dwData, &send.bytes)) return std::nullopt;
    send.dwData = dwData;
    // The pointer means nothing in another process; the receiver rebuilds the structure from bytes
    // and dwData.
    send.lParam = 0;
  }
  if (!deadline) deadline = Clock::now() + std::chrono::milliseconds(kCrossProcessSendTimeoutMs);
  return msgimpl::RemoteSend(PidOf(window), std::move(send), *deadline, &t_error);
}

bool PostHere(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool fromOtherProcess) {
  auto owner = OwnerOf(window);
  if (!owner) return Fail("no window " + Describe(window));
  // Posting does not wait. Success means only that the item was queued, not that the procedure
  // ran.
  if (!owner->PushPosted({window, msg, wParam, lParam, fromOtherProcess}))
    return Fail("the thread of window " + Describe(window) + " has ended");
  return true;
}

std::string EscapeName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    // Control bytes, '%' and DEL become "%XX", so each name stays on one line and the escapes can
    // be read back unambiguously. Examples: "a\nb" becomes "a%0Ab" and "50%" becomes "50%25".
    // Spaces are kept, since the name is everything after the first blank.
    if (c < 0x20 || c == '%' || c == 0x7F) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The shared table: one line per name, "<number in hex> <escaped name>".
UINT RegisterInTable(const std::string& file, std::string_view name) {
  const std::string escaped = EscapeName(name);
  UINT number = 0;
  // The lambda returns nullopt when the name is already listed or the table is full, and otherwise
  // the old text with one line added.
  UpdateFileLocked(file, [&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    // Starting just below 0xC000 makes the first name registered get 0xC000.
    UINT highest = 0xBFFF;
    std::string text = bytes.value_or("");
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      pos = end + 1;
      const auto blank = line.find(' ');
      if (blank == std::string_view::npos) continue;
      // Text that does not parse gives 0 and is skipped by the range check below.
      const UINT value = static_cast<UINT>(std::strtoul(std::string(line.substr(0, blank)).c_str(), nullptr, 16));
      if (value < 0xC000 || value > 0xFFFF) continue;
      if (SameText(line.substr(blank + 1), escaped)) {
        number = value;
        return std::nullopt;
      }
      // New numbers follow the highest one seen; gaps are never reused. With lines C000 and C003,
      // the next name gets C004.
      highest = std::max(highest, value);
    }
    // number stays 0, which RegisterWindowMessage returns as failure.
    if (highest == 0xFFFF) return std::nullopt;  // the table is full
    number = highest + 1;
    char head[8];
    // Four hex digits, a blank and the terminator fit in head.
    snprintf(head, sizeof head, "%04X ", number);
    // Keeps the new line separate when the file's last line lacks its newline.
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text + head + escaped + "\n";
  }, FileAccess::Own);
  return number;
}

}  // namespace

// --- the window table, for the socket side ------------------------------------------------------

namespace msgimpl {

void SendFromOtherProcess(wire::Send&& send, Completion complete) {
  auto owner = OwnerOf(send.window);
  // Answered at once on the calling thread. Otherwise the completion runs on the owner thread
  // after the procedure.
  if (!owner) return complete(wire::Status::NoWindow, 0);
  // Copy-data from another process must bring its own bytes, because its lParam cannot be used
  // here.
  if (send.message == WM_COPYDATA && !send.dwData) return complete(wire::Status::Refused, 0);
  SentItem item{{send.window, send.message, send.wParam, send.lParam, true}, send.dwData,
                std::move(send.bytes), {}};
  item.complete = complete;
  if (!owner->PushSent(std::move(item))) complete(wire::Status::NoWindow, 0);
}

bool PostFromOtherProcess(const wire::Post& post) {
  // Copy-data can only be sent, so a post of it from another process is refused.
  if (post.message == WM_COPYDATA) return false;
  return PostHere(post.window, post.message, post.wParam, post.lParam, true);
}

int BroadcastHere(UINT msg, WPARAM wParam, LPARAM lParam, bool fromOtherProcess) {
  // Works on a snapshot, so a window destroyed between the listing and its post is not counted.
  int reached = 0;
  for (const auto& info : TopLevelWindowsHere())
    if (PostHere(info.handle, msg, wParam, lParam, fromOtherProcess)) ++reached;
  return reached;
}

std::vector<WindowInfo> TopLevelWindowsHere() {
  std::vector<WindowInfo> out;
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  for (const auto& [handle, record] : t.windows)
    if (record.parent == 0) out.push_back({handle, getpid(), record.className, record.title});
  return out;
}

bool WaitServingSent(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                     int extraFd, const std::function<void()>& onExtra) {
  const auto queue = CurrentQueue();
  bool finished = false;
  for (;;) {
    // Serving comes before the check, so a send aimed at this thread is answered even when done is
    // already true.
    ServeSent(*queue);
    if (done()) {
      finished = true;
      break;
    }
    int timeout = -1;
    if (deadline) {
      // Rounding up keeps a remaining 2.3 ms as a 3 ms poll instead of a zero-length spin. The cap
      // keeps the value within int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd fds[2] = {{queue->Fd(), POLLIN, 0}, {extraFd, POLLIN, 0}};
    // With no extra descriptor only the queue is polled; the -1 entry is left out.
    const int count = poll(fds, extraFd >= 0 ? 2 : 1, timeout);
    // An interrupted poll loops again. Any other error ends the wait and returns false.
    if (count < 0 && errno != EINTR) break;
    // The counter is shared by sent, posted and quit, so this can swallow a wake meant for the
    // event loop. The re-signal below returns it.
    if (fds[0].revents) queue->Drain();
    if (extraFd >= 0 && fds[1].revents && onExtra) onExtra();
  }
  // What was drained while waiting but not served here is the event loop's.
  if (queue->PostedCount() > 0 || queue->QuitRequested()) queue->Signal();
  return finished;
}

}  // namespace msgimpl

// --- windows ---------------------------------------------------------------------------------

HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc, HWND parent) {
  // The window belongs to the calling thread. Its sent and posted messages run only on that
  // thread, and it disappears when that thread ends.
  const auto& owner = CurrentQueue();
  HWND handle = 0;
  {
    auto& t = TheTable();
    std::lock_guard lock(t.m);
    if (++t.nextSerial == 0) ++t.nextSerial;
    handle = (static_cast<HWND>(getpid()) << 32) | t.nextSerial;
    t.windows[handle] = {parent, std::string(className), std::string(title),
                         std::make_shared<const WNDPROC>(std::move(proc)), owner, nullptr};
  }
  // Called on every creation, so the window can be reached from other processes as soon as it
  // exists.
  msgimpl::EnsureMessageServer();
  return handle;
}

bool DestroyWindow(HWND window) {
  std::vector<HWND> doomed{window};
  {
    auto& t = TheTable();
    std::lock_guard lock(t.m);
    auto it = t.windows.find(window);
    // Only the owner thread may destroy a window; any other caller gets false.
    if (it == t.windows.end() || it->second.owner != CurrentQueue()) return false;
    // An index is used because doomed grows while it is walked. A with child B and grandchild C
    // gives [A, B, C], parents first.
    for (std::size_t i = 0; i < doomed.size(); ++i)
      for (const auto& [handle, record] : t.windows)
        if (record.parent == doomed[i]) doomed.push_back(handle);
  }
  // WM_DESTROY is sent, parents first, while the records still exist and without the lock. Only
  // after that are the records erased.
  for (HWND handle : doomed) Deliver(handle, WM_DESTROY, 0, 0, false);
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  for (HWND handle : doomed) {
    t.windows.erase(handle);
    if (handle == t.application) t.application = 0;
  }
  return true;
}

bool IsWindow(HWND window) {
  if (window == 0) return false;
  if (IsHere(window)) return OwnerOf(window) != nullptr;
  // Only top-level windows are listed by other processes, hence the probe below.
  for (const auto& info : msgimpl::RemoteTopLevelWindows())
    if (info.handle == window) return true;
  LRESULT ignored = 0;
  // Child windows are not listed; a message that reaches one answers.
  return SendMessageTimeout(window, WM_NULL, 0, 0, 2000, &ignored);
}

// Returns the previous procedure, or an empty one for an unknown window. A procedure that is
// running keeps its own copy until it returns.
WNDPROC SetWindowProc(HWND window, WNDPROC proc) {
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  auto it = t.windows.find(window);
  if (it == t.windows.end()) return {};
  auto previous = it->second.proc;
  it->second.proc = std::make_shared<const WNDPROC>(std::move(proc));
  return previous ? *previous : WNDPROC{};
}

namespace {
template <class F>
auto WithRecord(HWND window, F f) -> decltype(f(std::declval<WindowRecord&>())) {
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  auto it = t.windows.find(window);
  if (it == t.windows.end()) return {};
  return f(it->second);
}
}  // namespace

std::string GetClassName(HWND window) {
  return WithRecord(window, [](WindowRecord& r) { return r.className; });
}
std::string GetWindowText(HWND window) {
  return WithRecord(window, [](WindowRecord& r) { return r.title; });
}
bool SetWindowText(HWND window, std::string_view title) {
  return WithRecord(window, [&](WindowRecord& r) {
    r.title = title;
    return true;
  });
}
HWND GetParent(HWND window) {
  return WithRecord(window, [](WindowRecord& r) { return r.parent; });
}
int GetWindowProcessId(HWND window) { return PidOf(window); }
int GetWindowThreadId(HWND window) {
  return WithRecord(window, [](WindowRecord& r) { return r.owner->Tid(); });
}

HWND ApplicationWindow() {
  // Serialises the check and the creation, so two threads cannot each make an application window.
  // The window belongs to the first caller's thread; after that thread ends, the next call makes a
  // new one.
  static std::mutex creating;
  std::lock_guard once(creating);
  auto& t = TheTable();
  {
    std::lock_guard lock(t.m);
    if (t.application) return t.application;
  }
  const std::string path = ProgramPath();
  // find_last_of gives npos for a path without '/', and npos + 1 wraps to 0, so the whole path
  // becomes the title.
  const HWND window = CreateWindow("TApplication", path.substr(path.find_last_of('/') + 1), {});
  std::lock_guard lock(t.m);
  t.application = window;
  return window;
}

// --- window state --------------------------------------------------------------------------

void SetWindowState(HWND window, std::shared_ptr<IWindowState> state) {
  // Only windows of this process can be given a state; for other handles this does nothing.
  WithRecord(window, [&](WindowRecord& r) {
    r.state = std::move(state);
    return true;
  });
}
// These go through SendMessage so that they run on the owner thread or in the owner process. A
// window that cannot be reached answers 0, which reads as false.
bool IsIconic(HWND window) { return SendMessage(window, kStateIsIconic, 0, 0) != 0; }
bool MinimizeWindow(HWND window) { return SendMessage(window, kStateMinimize, 0, 0) != 0; }
bool RestoreWindow(HWND window) { return SendMessage(window, kStateRestore, 0, 0) != 0; }
bool SetForegroundWindow(HWND window) { return SendMessage(window, kStateForeground, 0, 0) != 0; }
bool IsForegroundWindow(HWND window) { return SendMessage(window, kStateIsForeground, 0, 0) != 0; }
bool SetFocus(HWND window) { return SendMessage(window, kStateFocus, 0, 0) != 0; }

// --- messages --------------------------------------------------------------------------------

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A failed send also answers 0; LastMessageError tells the two apart.
  return SendCore(window, msg, wParam, lParam, std::nullopt).value_or(0);
}

bool SendMessageTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                        LRESULT* result) {
  auto answer = SendCore(window, msg, wParam, lParam, timeoutMs);
  if (result) *result = answer.value_or(0);
  return answer.has_value();
}

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  t_error.clear();
  // A posted pointer would outlive the caller's buffer, so copy-data is refused.
  if (msg == WM_COPYDATA) return Fail("WM_COPYDATA can only be sent");
  if (window == 0) return Fail("no window");
  if (IsHere(window)) return PostHere(window, msg, wParam, lParam, false);
  return msgimpl::RemotePost(PidOf(window), {window, msg, wParam, lParam}, &t_error);
}

int BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool includeOwnProcess) {
  t_error.clear();
  if (msg == WM_COPYDATA) return Fail("WM_COPYDATA cannot be broadcast"), 0;
  // The total also counts windows reached in other processes; the own process is counted only when
  // asked for.
  int reached = includeOwnProcess ? msgimpl::BroadcastHere(msg, wParam, lParam, false) : 0;
  return reached + msgimpl::RemoteBroadcast(msg, wParam, lParam);
}

std::string LastMessageError() { return t_error; }

bool WaitServingSentMessages(const std::function<bool()>& done, unsigned timeoutMs) {
  const auto deadline = msgimpl::Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The queue is gone, so this only waits; t_queueGone lets it avoid CurrentQueue.
  if (t_queueGone) {  // nothing can be sent to this thread any more (sends to it answer 0)
    for (;;) {
      if (done()) return true;
      if (msgimpl::Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // `done` may turn true on another thread without waking the queue: look again every few ms.
  for (;;) {
    // Slices of at most 5 ms, so the deadline is checked and done is looked at again between them.
    const auto slice = std::min(deadline, msgimpl::Clock::now() + std::chrono::milliseconds(5));
    if (msgimpl::WaitServingSent(done, slice)) return true;
    if (msgimpl::Clock::now() >= deadline) return false;
  }
}

bool InSendMessageFromOtherProcess() { return t_fromOtherProcess; }

UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  const std::string file = RuntimeDir() + "messages.tab";
  // The key includes the file path, so a different runtime folder does not reuse a cached number.
  const std::string key = file + '\n' + LowerAscii(name);
  auto& t = TheTable();
  {
    std::lock_guard lock(t.m);
    auto it = t.registered.find(key);
    if (it != t.registered.end()) return it->second;
  }
  UINT number = 0;
  try {
    // The file is updated outside the table lock, so other threads keep using the table while this
    // waits on the file.
    number = RegisterInTable(file, name);
  } catch (const std::exception& e) {
    msgimpl::LogMessageProblem(std::string("registered messages unavailable: ") + e.what());
    return 0;
  }
  if (number == 0) return 0;
  std::lock_guard lock(t.m);
  t.registered[key] = number;
  return number;
}

std::vector<WindowInfo> EnumTopLevelWindows() {
  auto windows = msgimpl::TopLevelWindowsHere();
  for (auto& info : msgimpl::RemoteTopLevelWindows()) windows.push_back(std::move(info));
  return windows;
}

HWND FindWindow(std::string_view className, std::string_view title) {
  // Empty filters match anything. This process's windows are searched first, then those of other
  // processes.
  for (const auto& info : EnumTopLevelWindows())
    if ((className.empty() || SameText(info.className, className)) &&
        (title.empty() || SameText(info.title, title)))
      return info.handle;
  return 0;
}

// --- the calling thread's queue ------------------------------------------------------------

int MessageQueueDescriptor() { return CurrentQueue()->Fd(); }

bool ProcessMessages() {
  const auto queue = CurrentQueue();
  // Draining before the work starts keeps any signal that arrives during it for the next poll.
  queue->Drain();
  ServeSent(*queue);
  // Only what is here now: a procedure that posts to its own window must not keep us here.
  for (std::size_t n = queue->PostedCount(); n > 0; --n) {
    auto item = queue->PopPosted();
    if (!item) break;
    Deliver(item->window, item->msg, item->wParam, item->lParam, item->fromOtherProcess);
    // Sends waiting for this thread are answered between posted messages, not only after all of
    // them.
    ServeSent(*queue);
  }
  // Leaves the queue readable when procedures posted more, so the caller's poll returns at once.
  if (queue->PostedCount() > 0) queue->Signal();
  // Posted items already present are still delivered in the pass that sees the quit request.
  return !queue->QuitRequested();
}

int RunMessageLoop() {
  const auto queue = CurrentQueue();
  while (ProcessMessages()) {
    pollfd fd{queue->Fd(), POLLIN, 0};
    // Sleeps until a Signal; each pass of ProcessMessages reads the counter back to zero.
    poll(&fd, 1, -1);
  }
  return queue->TakeQuit();
}

void PostQuitMessage(int exitCode) { CurrentQueue()->Quit(exitCode); }

// --- window classes ------------------------------------------------------------------------

bool RegisterClass(const WNDCLASS& windowClass) {
  // A class needs a name; a duplicate name under the same instance is also refused.
  if (windowClass.lpszClassName.empty()) return false;
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  for (const auto& c : t.classes)
    if (c.hInstance == windowClass.hInstance && SameText(c.lpszClassName, windowClass.lpszClassName))
      return false;
  t.classes.push_back(windowClass);
  return true;
}

bool UnregisterClass(std::string_view className, HINSTANCE instance) {
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  for (auto it = t.classes.begin(); it != t.classes.end(); ++it)
    if (it->hInstance == instance && SameText(it->lpszClassName, className)) {
      t.classes.erase(it);
      return true;
    }
  return false;
}

std::optional<WNDCLASS> GetClassInfo(HINSTANCE instance, std::string_view className) {
  auto& t = TheTable();
  std::lock_guard lock(t.m);
  for (const auto& c : t.classes)
    if (c.hInstance == instance && SameText(c.lpszClassName, className)) return c;
  return std::nullopt;
}

}  // namespace velmora
