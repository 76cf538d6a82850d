#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "QtThreadQueue.h"
#include "Sandbox.h"

using namespace velmora;

namespace {

class QtThreadQueueTest : public velmora::testing::SandboxTest {};

// The binary's one application, made on first use; the queue is made with it.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "desktop_ui_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

// The application's loop until some work quits it; a lost hand-off fails the test, not hangs it.
int RunLoop() {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(10000);
  return App().exec();
}

TEST_F(QtThreadQueueTest, PostedWorkRunsLaterOnTheApplicationThreadInOrder) {
  App();
  const std::thread::id appThread = std::this_thread::get_id();
  std::vector<int> ran;  // touched by the works only, all on the application's thread
  std::vector<std::thread::id> ranOn;
  bool posterOnQtThread = true;
  std::thread poster([&] {
    posterOnQtThread = OnQtThread();
    for (int i = 0; i < 3; ++i)
      PostToQtThread([&, i] {
        ran.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
    PostToQtThread([] { QCoreApplication::quit(); });
  });
  poster.join();
  EXPECT_FALSE(posterOnQtThread);
  EXPECT_TRUE(ran.empty()) << "posting runs nothing before the application's loop does";

  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, appThread));
}

TEST_F(QtThreadQueueTest, SendReturnsOnceTheWorkRanAfterTheSendersPosts) {
  App();
  const std::thread::id appThread = std::this_thread::get_id();
  constexpr int kSenders = 3;
  struct Sender {
    int posted = 0;                // written on the application's thread
    int postedWhenSent = -1;       // written by the sent work there
    std::thread::id sentOn;
    int seenAfterSend = -1;        // read back by the sender once the send returned
  };
  std::vector<Sender> senders(kSenders);
  std::atomic<int> done = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kSenders; ++i)
    threads.emplace_back([&senders, &done, i] {
      Sender& sender = senders[i];
      PostToQtThread([&] { ++sender.posted; });
      SendToQtThread([&] {
        sender.postedWhenSent = sender.posted;
        sender.sentOn = std::this_thread::get_id();
      });
      sender.seenAfterSend = sender.postedWhenSent;  // no lock: the send hands the work's writes over
      if (++done == kSenders) PostToQtThread([] { QCoreApplication::quit(); });
    });
  EXPECT_EQ(RunLoop(), 0);
  for (std::thread& thread : threads) thread.join();
  for (const Sender& sender : senders) {
    EXPECT_EQ(sender.seenAfterSend, 1);
    EXPECT_EQ(sender.sentOn, appThread);
  }
}

TEST_F(QtThreadQueueTest, SendOnTheApplicationThreadRunsAtOnce) {
  App();
  ASSERT_TRUE(OnQtThread());
  bool ran = false;
  SendToQtThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
