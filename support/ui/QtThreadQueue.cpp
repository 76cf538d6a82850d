#include "QtThreadQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

class TQtThreadQueue : public QObject {
  Q_OBJECT

public:
  static TQtThreadQueue& Instance();

  void Post(std::function<void()> work) {
    Queue(std::move(work));
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
  }

  void Send(std::function<void()> work) {
    const std::uint64_t id = Queue(std::move(work));
    QMetaObject::invokeMethod(this, "RunPending", Qt::BlockingQueuedConnection);
    std::lock_guard lock(lock_);
    std::erase_if(pending_, [id](const auto& entry) { return entry.first == id; });
  }

  Q_INVOKABLE void RunPending() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(lock_);
        if (pending_.empty()) return;
        work = std::move(pending_.front().second);
        pending_.pop_front();
      }
      work();
    }
  }

private:
  std::uint64_t Queue(std::function<void()> work) {
    std::lock_guard lock(lock_);
    pending_.emplace_back(++lastId_, std::move(work));
    return lastId_;
  }

  std::mutex lock_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> pending_;
  std::uint64_t lastId_ = 0;
};

// Made on the application's thread as the application starts (or as this library loads into a
// running one), so that nothing of it was written by another thread before Qt reads it.
TQtThreadQueue* g_queue = nullptr;

void MakeQueue() {
  if (!g_queue) g_queue = new TQtThreadQueue;  // stays for the process: queued calls may name it
}
Q_COREAPP_STARTUP_FUNCTION(MakeQueue)

TQtThreadQueue& TQtThreadQueue::Instance() { return *g_queue; }

}  // namespace

void PostToQtThread(std::function<void()> work) { TQtThreadQueue::Instance().Post(std::move(work)); }

bool OnQtThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void SendToQtThread(std::function<void()> work) {
  if (OnQtThread()) work();  // a blocking queued call to one's own thread would never return
  else TQtThreadQueue::Instance().Send(std::move(work));
}

}  // namespace velmora

#include "QtThreadQueue.moc"
