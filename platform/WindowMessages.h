#pragma once
// Windows, window procedures and window messages, between threads and between the user's
// processes.
//
// A window here is a message window: a class name, a title, a procedure and an owner thread. Its
// handle is unique among the user's processes (the process id in the high half, a number in the
// low half), so a handle handed to another process still names it there.
//
// The rules are the system's:
// - a message sent to a window of the calling thread runs its procedure at once;
// - sent to another thread's window, it waits in that thread's queue until the owner serves it;
//   the sender waits, and while it waits it serves messages that others send to its own windows,
//   so two threads sending to each other never deadlock;
// - sent to another process's window, it travels through that process's socket (integers, and
//   for WM_COPYDATA a copy of the bytes) and the sender waits at most a time-out;
// - a window or thread that is gone answers 0 at once;
// - posted messages are served after sent ones, in the order they were posted.
//
// A thread serves its queue from its event loop: the queue is a descriptor that becomes readable
// when something waits (MessageQueueDescriptor), and ProcessMessages serves it; programs without
// an event loop of their own call RunMessageLoop.
//
// All state (windows, queues, classes, the process's socket) exists once per process, in the
// shared library velmora_windows, whichever of the process's libraries uses it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(VELMORA_WINDOWS_BUILD)
#define VELMORA_WINDOWS_API __attribute__((visibility("default")))
#else
#define VELMORA_WINDOWS_API
#endif

namespace velmora {

using HWND = std::uint64_t;  // 0 = none
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HINSTANCE = const void*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_USER = 0x0400;

// The data of WM_COPYDATA: lParam points at one. The receiver gets its own copy of the bytes
// (followed by a zero byte that is not part of them) and reads at most cbData of them.
struct COPYDATASTRUCT {
  std::uintptr_t dwData = 0;
  std::uint32_t cbData = 0;
  const void* lpData = nullptr;
};
// More copy-data than this is refused.
inline constexpr std::uint32_t kMaxCopyData = 8u << 20;

// The default time-out of SendMessage to another process.
inline constexpr unsigned kCrossProcessSendTimeoutMs = 30000;

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// What the window system asks of a real window (a Qt widget behind a message window). The
// methods run on the window's owner thread.
class IWindowState {
public:
  virtual ~IWindowState() = default;
  virtual bool IsMinimized() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual void BringToFront() = 0;  // raise and activate
  virtual bool IsForeground() = 0;
  virtual void SetFocus() = 0;
};

// --- windows ---------------------------------------------------------------------------------

// A window owned by the calling thread. A window without a parent is a top-level window: it is
// found by FindWindow and reached by broadcasts, also from other processes.
VELMORA_WINDOWS_API HWND CreateWindow(std::string_view className, std::string_view title,
                                      WNDPROC proc, HWND parent = 0);
// Destroys the window and its child windows (each procedure gets WM_DESTROY first). Only the
// owner thread may destroy a window; false otherwise or when there is no such window.
VELMORA_WINDOWS_API bool DestroyWindow(HWND window);
// Whether the handle names a live window (of any of the user's processes).
VELMORA_WINDOWS_API bool IsWindow(HWND window);
// Replaces the procedure of a window of this process; the answer is the previous one, which the
// new procedure may call for messages it leaves alone (subclassing). Empty when no such window.
VELMORA_WINDOWS_API WNDPROC SetWindowProc(HWND window, WNDPROC proc);
VELMORA_WINDOWS_API std::string GetClassName(HWND window);   // this process's windows
VELMORA_WINDOWS_API std::string GetWindowText(HWND window);  // this process's windows
VELMORA_WINDOWS_API bool SetWindowText(HWND window, std::string_view title);
VELMORA_WINDOWS_API HWND GetParent(HWND window);
// The owner's process id (from the handle, for any window) and, for this process's windows, the
// owner thread's id (0 for other processes' windows and for no window).
VELMORA_WINDOWS_API int GetWindowProcessId(HWND window);
VELMORA_WINDOWS_API int GetWindowThreadId(HWND window);

// The program's application window: a hidden top-level window of class "TApplication" titled
// with the program's file name, created by the first call, on the calling thread (the thread that
// runs the program's event loop should make the first call).
VELMORA_WINDOWS_API HWND ApplicationWindow();

// --- window state (through the window's IWindowState, on its owner thread, in any process) ---

VELMORA_WINDOWS_API void SetWindowState(HWND window, std::shared_ptr<IWindowState> state);
VELMORA_WINDOWS_API bool IsIconic(HWND window);
VELMORA_WINDOWS_API bool MinimizeWindow(HWND window);
VELMORA_WINDOWS_API bool RestoreWindow(HWND window);
VELMORA_WINDOWS_API bool SetForegroundWindow(HWND window);
VELMORA_WINDOWS_API bool IsForegroundWindow(HWND window);
VELMORA_WINDOWS_API bool SetFocus(HWND window);

// --- messages --------------------------------------------------------------------------------

// The procedure's answer; 0 when the window is gone or does not answer in time (another
// process: kCrossProcessSendTimeoutMs). LastMessageError() says why a send gave nothing.
VELMORA_WINDOWS_API LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessage, waiting at most `timeoutMs` for a window of another thread or process. True
// with the answer in `result`; false when the window is gone, the time ran out or the message
// was refused.
VELMORA_WINDOWS_API bool SendMessageTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                            unsigned timeoutMs, LRESULT* result);
// Queues the message for the window's owner. WM_COPYDATA cannot be posted.
VELMORA_WINDOWS_API bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts the message to every top-level window of every process of the user (the own process
// only when `includeOwnProcess`); the answer is the number of windows reached.
VELMORA_WINDOWS_API int BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam,
                                         bool includeOwnProcess);
// Waits until `done` answers true or `timeoutMs` have passed, serving meanwhile the messages that
// other threads send to the calling thread's windows, as a thread that waits for another thread
// must (the other may be sending to it). True when `done` answered true.
VELMORA_WINDOWS_API bool WaitServingSentMessages(const std::function<bool()>& done,
                                                 unsigned timeoutMs);
// Why the calling thread's last send or post failed, "" when it did not.
VELMORA_WINDOWS_API std::string LastMessageError();

// While a procedure runs: whether the message came from another process (its integers are only
// integers there, never pointers into this process).
VELMORA_WINDOWS_API bool InSendMessageFromOtherProcess();

// One number from 0xC000 up per name (compared without regard to ASCII case), the same in every
// process of the user; 0 when the name is empty or the table cannot be had.
VELMORA_WINDOWS_API UINT RegisterWindowMessage(std::string_view name);

struct WindowInfo {
  HWND handle = 0;
  int processId = 0;
  std::string className;
  std::string title;
};
// The top-level windows of all the user's processes, this process's first.
VELMORA_WINDOWS_API std::vector<WindowInfo> EnumTopLevelWindows();
// The first top-level window whose class name and title equal the given ones (compared without
// regard to ASCII case); an empty class name or title matches any.
VELMORA_WINDOWS_API HWND FindWindow(std::string_view className, std::string_view title);

// --- the calling thread's queue ------------------------------------------------------------

// Readable while messages wait for this thread (made on first use).
VELMORA_WINDOWS_API int MessageQueueDescriptor();
// Serves everything waiting for this thread: sent messages, then posted ones. False once
// PostQuitMessage was called on this thread.
VELMORA_WINDOWS_API bool ProcessMessages();
// Serves this thread's queue until PostQuitMessage; the answer is its exit code.
VELMORA_WINDOWS_API int RunMessageLoop();
VELMORA_WINDOWS_API void PostQuitMessage(int exitCode);

// --- window classes ------------------------------------------------------------------------

// A registered window class. The procedure field is whatever the registering module put there
// (a module may publish a record of its own through it).
struct WNDCLASS {
  const void* lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;
  std::string lpszClassName;
};
// False when the module already has a class of that name (names compare without regard to
// ASCII case).
VELMORA_WINDOWS_API bool RegisterClass(const WNDCLASS& windowClass);
VELMORA_WINDOWS_API bool UnregisterClass(std::string_view className, HINSTANCE instance);
VELMORA_WINDOWS_API std::optional<WNDCLASS> GetClassInfo(HINSTANCE instance,
                                                         std::string_view className);

}  // namespace velmora
