/*
 * Runs a pump on the Qt thread and checks two things. A message sent from another thread is
 * answered through it. A message posted from that thread runs on the Qt thread and ends the loop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <thread>

#include "QtMessagePump.h"
#include "QtTestApplication.h"
#include "Sandbox.h"
#include "WindowMessages.h"

using namespace velmora;

namespace {

class QtMessagePumpTest : public velmora::testing::SandboxTest {};

TEST_F(QtMessagePumpTest, QtLoopServesSentAndPostedMessages) {
  QApplication& app = TheApplication();
  QtMessagePump pump;
  int ranOn = 0;
  int posted = 0;
  // The procedure answers three times wParam, so the send with 14 must return 42. The posted
  // WM_USER + 2 quits the loop with code 0.
  const HWND window = CreateWindow("QtOwned", "", [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    ranOn = gettid();
    if (msg == WM_USER + 2) {
      ++posted;
      QApplication::quit();
    }
    return static_cast<LRESULT>(w) * 3;
  });
  LRESULT answer = 0;
  std::thread worker([&] {
    answer = SendMessage(window, WM_USER + 1, 14, 0);
    PostMessage(window, WM_USER + 2, 0, 0);
  });
  // Exit code 1 marks the timeout, so the EXPECT on exec tells a stalled pump from a served one.
  QTimer::singleShot(10000, &app, [] { QApplication::exit(1); });  // a broken pump fails, not hangs
  EXPECT_EQ(app.exec(), 0);
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(posted, 1);
  // ranOn must be the test thread's id, even though the worker did the send.
  EXPECT_EQ(ranOn, gettid());
  DestroyWindow(window);
}

}  // namespace

