#include "QtInstallerBridge.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Work for the window thread waits here; Qt's queued call only wakes that thread to run it. Qt
// orders the two threads with locks of its own, which the thread sanitizer cannot see: all the
// work and its results pass through this lock, which shows it the same order.
class TWindowQueue : public QObject {
  Q_OBJECT

public:
  static TWindowQueue& Instance() {
    static TWindowQueue* queue = [] {
      auto* made = new TWindowQueue;  // stays for the process: queued calls may still name it
      made->moveToThread(QCoreApplication::instance()->thread());
      return made;
    }();
    return *queue;
  }

  void Post(std::function<void()> work) {
    Queue(std::move(work));
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
  }

  // Returns once the work ran, or without running it when the window thread dropped the call.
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

// Runs `work` on the window thread and returns its result.
template <class Result>
Result OnWindow(const std::function<Result()>& work) {
  if (OnWindowThread()) return work();
  Result result{};
  TWindowQueue::Instance().Send([&] { result = work(); });
  return result;
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

QMessageBox::StandardButton AskBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                   const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, owner);
  const std::pair<QMessageBox::StandardButton, const char16_t*> captions[] = {
      {QMessageBox::Yes, u"是(&Y)"}, {QMessageBox::No, u"否(&N)"}, {QMessageBox::Retry, u"重试(&R)"},
      {QMessageBox::Cancel, u"取消"}, {QMessageBox::Ok, u"确定"}};
  for (const auto& [button, caption] : captions)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf16(caption));
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TQtWindowThread::Send(const std::function<void()>& work) {
  OnWindow<bool>([&] {
    work();
    return true;
  });
}

void TQtWindowThread::Post(std::function<void()> work) { TWindowQueue::Instance().Post(std::move(work)); }

void TQtInstallPrompt::ShowError(const std::string& text, const std::string& caption) {
  OnWindow<bool>([&] {
    AskBox(owner_, QMessageBox::Critical, Text(caption), Text(text), QMessageBox::Ok);
    return true;
  });
}

bool TQtInstallPrompt::AskYesNo(const std::string& text, const std::string& caption) {
  return OnWindow<bool>([&] {
    return AskBox(owner_, QMessageBox::Question, Text(caption), Text(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  });
}

bool TQtInstallPrompt::AskRetryCancel(const std::string& text, const std::string& caption) {
  // Without an owner window, as the copy question always was.
  return OnWindow<bool>([&] {
    return AskBox(nullptr, QMessageBox::Question, Text(caption), Text(text),
                  QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
  });
}

}  // namespace velmora

#include "QtInstallerBridge.moc"
