#include "QtInstallerBridge.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

namespace velmora {

namespace {

bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs `work` on the window thread and returns its result.
template <class Result>
Result OnWindow(const std::function<Result()>& work) {
  if (OnWindowThread()) return work();
  Result result{};
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

void TQtWindowThread::Send(const std::function<void()>& work) {
  OnWindow<bool>([&] {
    work();
    return true;
  });
}

void TQtWindowThread::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void TQtInstallPrompt::ShowError(const std::string& text, const std::string& caption) {
  OnWindow<bool>([&] {
    QMessageBox::critical(owner_, Text(caption), Text(text));
    return true;
  });
}

bool TQtInstallPrompt::AskYesNo(const std::string& text, const std::string& caption) {
  return OnWindow<bool>([&] {
    return QMessageBox::question(owner_, Text(caption), Text(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  });
}

bool TQtInstallPrompt::AskRetryCancel(const std::string& text, const std::string& caption) {
  // Without an owner window, as the copy question always was.
  return OnWindow<bool>([&] {
    QMessageBox box(QMessageBox::Question, Text(caption), Text(text), QMessageBox::Retry | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry;
  });
}

}  // namespace velmora
