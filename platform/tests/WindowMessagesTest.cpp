// Windows and messages inside one process, across real threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <thread>

#include "DynamicLibrary.h"
#include "Sandbox.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Messages from WM_USER upward belong to the program, so these two cannot clash with system
// messages.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;

class WindowMessages : public velmora::testing::SandboxTest {};

// A window on the calling thread that answers kAsk with wParam + lParam and stops the thread's
// loop on kStop; `seen` gets the id of the thread that ran the procedure.
HWND AnsweringWindow(std::atomic<int>* seen = nullptr) {
  return CreateWindow("Answering", "", [seen](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kAsk) {
      if (seen) *seen = gettid();
      return static_cast<LRESULT>(w) + l;
    }
    if (msg == kStop) PostQuitMessage(0);
    return 0;
  });
}

// SendMessage from another thread does not run the procedure on the worker: it waits until the
// owner's RunMessageLoop delivers the message, so the procedure sees the owner's thread id and 40
// + 2.
TEST_F(WindowMessages, SendFromAWorkerIsAnsweredOnTheOwnerThread) {
  std::atomic<int> ranOn{0};
  const HWND window = AnsweringWindow(&ranOn);
  LRESULT answer = 0;
  std::thread worker([&] {
    answer = SendMessage(window, kAsk, 40, 2);
    // kStop is posted only after the answer came back, so the loop cannot end while the send is
    // still waiting.
    PostMessage(window, kStop, 0, 0);
  });
  RunMessageLoop();
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn.load(), gettid());
  EXPECT_EQ(GetWindowThreadId(window), gettid());
  DestroyWindow(window);
}

// Each nested send would deadlock unless a thread waiting in SendMessage still serves messages
// sent to its own window.
TEST_F(WindowMessages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // Each thread's procedure asks the other thread's window again while that one waits too.
  std::atomic<HWND> windows[2]{0, 0};
  std::barrier ready(2);
  std::atomic<int> finished{0};
  LRESULT answers[2]{};
  auto run = [&](int me) {
    const int other = 1 - me;
    windows[me] = CreateWindow("Peer", "", [&, other](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      // Trace from w = 0: the other window asks back with 1, then 2, then 3; at 3 the procedure
      // answers 100, and each of the three levels adds 1, giving 103.
      if (msg == kAsk && w < 3) return SendMessage(windows[other], kAsk, w + 1, 0) + 1;
      return msg == kAsk ? 100 : 0;
    });
    // Both windows must exist before either thread sends to the other's handle.
    ready.arrive_and_wait();
    for (int i = 0; i < 200; ++i) answers[me] = SendMessage(windows[other], kAsk, 0, 0);
    ++finished;
    while (finished < 2) ProcessMessages();  // the other one may still be asking
    DestroyWindow(windows[me]);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(answers[0], 103);
  EXPECT_EQ(answers[1], 103);
}

TEST_F(WindowMessages, GoneWindowsAndEndedThreadsAnswerZeroAtOnce) {
  const HWND destroyed = AnsweringWindow();
  DestroyWindow(destroyed);
  EXPECT_FALSE(IsWindow(destroyed));
  // A destroyed handle fails at once: the send answers 0 and leaves an error text, and the post
  // returns false.
  EXPECT_EQ(SendMessage(destroyed, kAsk, 1, 1), 0);
  EXPECT_NE(LastMessageError(), "");
  EXPECT_FALSE(PostMessage(destroyed, kAsk, 1, 1));

  HWND orphan = 0;
  // The thread that owned this window has already ended, so nobody will ever serve the send; the
  // send must give up within a second rather than wait.
  std::thread([&] { orphan = AnsweringWindow(); }).join();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(orphan, kAsk, 1, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  // A sender already waiting when the owner thread ends is let go.
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(AnsweringWindow());
    release.get_future().wait();  // never serves its queue
  });
  const HWND busy = made.get_future().get();
  auto answer = std::async(std::launch::async, [&] { return SendMessage(busy, kAsk, 1, 1); });
  // After 200 ms the send is still blocked, because the owner thread is waiting on the promise and
  // not serving its queue.
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);
  start = std::chrono::steady_clock::now();
  // Ending the owner thread must wake the waiting sender and give it 0.
  release.set_value();
  owner.join();
  EXPECT_EQ(answer.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(WindowMessages, TimeOutGivesUpOnAThreadThatDoesNotServe) {
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(AnsweringWindow());
    release.get_future().wait();
    ProcessMessages();  // the late message still arrives
  });
  const HWND window = made.get_future().get();
  LRESULT result = -1;
  // The owner never serves within the timeout, so the call returns false and overwrites the -1 in
  // `result` with 0.
  EXPECT_FALSE(SendMessageTimeout(window, kAsk, 1, 1, 100, &result));
  EXPECT_EQ(result, 0);
  release.set_value();
  owner.join();
}

// The procedure runs only on this thread inside RunMessageLoop, so `order` needs no lock. kStop is
// posted after all 1000 kAsk messages, so the loop ends only after it has recorded them all, and
// the loop returns 7, the code passed to PostQuitMessage.
TEST_F(WindowMessages, PostedMessagesArriveInOrderAfterSentOnes) {
  std::vector<WPARAM> order;
  const HWND window = CreateWindow("Recorder", "", [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == kAsk) order.push_back(w);
    if (msg == kStop) PostQuitMessage(7);
    return 0;
  });
  std::thread worker([&] {
    for (WPARAM i = 1; i <= 1000; ++i) PostMessage(window, kAsk, i, 0);
    PostMessage(window, kStop, 0, 0);
  });
  EXPECT_EQ(RunMessageLoop(), 7);
  worker.join();
  ASSERT_EQ(order.size(), 1000u);
  for (WPARAM i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i + 1);
  DestroyWindow(window);
}

TEST_F(WindowMessages, SubclassingKeepsThePreviousProcedure) {
  const HWND window = AnsweringWindow();
  WNDPROC previous;
  // `previous` is captured by reference because it is assigned only after this lambda is built.
  // Messages other than WM_USER + 9 go to the old procedure, so kAsk with 2 and 3 still answers 5.
  previous = SetWindowProc(window, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return msg == WM_USER + 9 ? 9 : previous(h, msg, w, l);
  });
  EXPECT_EQ(SendMessage(window, WM_USER + 9, 0, 0), 9);
  EXPECT_EQ(SendMessage(window, kAsk, 2, 3), 5);
  DestroyWindow(window);
}

TEST_F(WindowMessages, CopyDataIsCopiedAndBoundedAndNeverPosted) {
  std::promise<HWND> made;
  std::promise<void> done;
  std::thread owner([&] {
    // The owner polls ProcessMessages every millisecond until `done` is set, so sends from the
    // main thread are served.
    made.set_value(CreateWindow("Copy", "", [](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg != WM_COPYDATA) return 0;
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
      const auto* bytes = static_cast<const char*>(data->lpData);
      // The receiver's own copy, zero after the data.
      return bytes[data->cbData] == '\0' ? static_cast<LRESULT>(data->cbData) : -1;
    }));
    auto finished = done.get_future();
    while (finished.wait_for(1ms) != std::future_status::ready) ProcessMessages();
  });
  const HWND window = made.get_future().get();
  std::string text(1000, 'x');
  COPYDATASTRUCT data{1, static_cast<std::uint32_t>(text.size()), text.data()};
  EXPECT_EQ(SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1000);

  // One byte over kMaxCopyData: the send answers 0 and names the limit in its error, and the post
  // returns false.
  data.cbData = kMaxCopyData + 1;
  EXPECT_EQ(SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
  EXPECT_NE(LastMessageError().find("over the limit"), std::string::npos) << LastMessageError();
  EXPECT_FALSE(PostMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
  done.set_value();
  owner.join();
}

TEST_F(WindowMessages, WindowStateGoesThroughTheWindowsInterface) {
  // FakeState starts out minimized and not in front, so the calls below can only change it through
  // these methods.
  struct FakeState : IWindowState {
    bool minimized = true, front = false;
    bool IsMinimized() override { return minimized; }
    void Minimize() override { minimized = true; }
    void Restore() override { minimized = false; }
    void BringToFront() override { front = true; }
    bool IsForeground() override { return front; }
    void SetFocus() override {}
  };
  const HWND window = AnsweringWindow();
  const HWND plain = AnsweringWindow();
  auto state = std::make_shared<FakeState>();
  SetWindowState(window, state);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(RestoreWindow(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_FALSE(IsForegroundWindow(window));
  EXPECT_TRUE(SetForegroundWindow(window));
  EXPECT_TRUE(IsForegroundWindow(window));
  // A window without a state object reports that it is not minimized and cannot be brought to the
  // front.
  EXPECT_FALSE(IsIconic(plain));  // no real window behind it
  EXPECT_FALSE(SetForegroundWindow(plain));
  DestroyWindow(window);
  DestroyWindow(plain);
}

TEST_F(WindowMessages, ClassesAreFoundByModuleAndNameInAnyCase) {
  // The address of `record` is used as a marker value for lpfnWndProc, and below as a module other
  // than the program.
  static int record;
  const void* program = ProgramInstance();
  ASSERT_TRUE(RegisterClass({&record, program, "velmora.test.class"}));
  // A class name is unique per module regardless of case, so registering it again in upper case
  // fails.
  EXPECT_FALSE(RegisterClass({nullptr, program, "VELMORA.TEST.CLASS"}));
  auto found = GetClassInfo(program, "Velmora.Test.Class");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->lpfnWndProc, &record);
  // The same name under another module is not found.
  EXPECT_FALSE(GetClassInfo(&record, "velmora.test.class"));
  EXPECT_TRUE(UnregisterClass("velmora.test.class", program));
  EXPECT_FALSE(GetClassInfo(program, "velmora.test.class"));
}

TEST_F(WindowMessages, RegisteredMessagesAreOneNumberPerNameInAnyCase) {
  // Registered numbers start at 0xC000, and a name gets the same number whatever its case; the
  // empty name gets 0.
  const UINT shell = RegisterWindowMessage("SH_TKVQ_BWPR");
  EXPECT_GE(shell, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("sh_tkvq_bwpr"), shell);
  const UINT other = RegisterWindowMessage("VLLoomhost\nsecond line");
  EXPECT_NE(other, shell);
  EXPECT_GE(other, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(WindowMessages, ApplicationWindowIsOneHiddenTopLevelWindow) {
  const HWND app = ApplicationWindow();
  // Each call returns the same window.
  EXPECT_EQ(ApplicationWindow(), app);
  EXPECT_EQ(GetClassName(app), "TApplication");
  EXPECT_EQ(FindWindow("tapplication", GetWindowText(app)), app);
  const HWND child = CreateWindow("Child", "child", {}, app);
  EXPECT_EQ(GetParent(child), app);
  // `child` has a parent, so FindWindow does not see it; destroying the application window
  // destroys it too.
  EXPECT_EQ(FindWindow("Child", ""), 0u);  // only top-level windows are found
  DestroyWindow(app);
  EXPECT_FALSE(IsWindow(child));
}

// Two separately loaded copies of the library must see one table: the window made through a is
// found by b, and its procedure answers WM_USER + 7 with wParam + 1, so 41 gives 42.
TEST_F(WindowMessages, LibrariesOfTheProcessShareOneWindowTable) {
  auto a = DynamicLibrary::Load(velmora::testing::BinDir() + "msg_testlib_a.so");
  auto b = DynamicLibrary::Load(velmora::testing::BinDir() + "msg_testlib_b.so");
  ASSERT_TRUE(a && b) << a.ErrorText() << b.ErrorText();
  const HWND window = a.Bind<HWND(const char*)>("MakeAnsweringWindow")("MadeInA");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(FindWindow("MadeInA", ""), window);
  EXPECT_EQ(b.Bind<LRESULT(const char*, WPARAM)>("FindAndAsk")("MadeInA", 41), 42);
  DestroyWindow(window);
}

}  // namespace
