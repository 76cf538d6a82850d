/*
 * Puts the installer core's window-thread and prompt interfaces on Qt. Each call goes through
 * OnWindow, which runs a lambda on the Qt thread by SendToQtThread and copies out its result, so
 * the asking thread waits until the box is closed. AskBox builds each box and relabels its
 * standard buttons before showing it modally.
 */
#include "QtInstallerBridge.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <utility>

#include "QtThreadQueue.h"

namespace velmora {

namespace {

// Runs `work` on the window thread and returns its result.
template <class Result>
Result OnWindow(const std::function<Result()>& work) {
  // The result is captured by reference, so this relies on SendToQtThread returning only after the
  // work has run.
  Result result{};
  SendToQtThread([&] { result = work(); });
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
  // Only buttons present in the box are relabelled, since box.button gives null for the others.
  for (const auto& [button, caption] : captions)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf16(caption));
  // exec returns the value of the standard button that was clicked, cast back to its type.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TQtWindowThread::Send(const std::function<void()>& work) {
  // OnWindow needs a result type, so a bool is returned and then discarded.
  OnWindow<bool>([&] {
    work();
    return true;
  });
}

void TQtWindowThread::Post(std::function<void()> work) { PostToQtThread(std::move(work)); }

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
