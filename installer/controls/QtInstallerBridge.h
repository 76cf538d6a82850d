#pragma once
// The core's window-side interfaces on Qt: the window thread is the Qt application's thread, and
// the user's questions are message boxes shown there, whichever thread asks.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "InstallerPrompts.h"

namespace velmora {

// A message box with the system's Chinese button captions ("是(&Y)", "否(&N)", "重试(&R)", "取消").
QMessageBox::StandardButton AskBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                   const QString& text, QMessageBox::StandardButtons buttons);

class TQtWindowThread : public IWindowThread {
public:
  // Blocking queued hand-off; called on the window thread itself, the work runs at once.
  void Send(const std::function<void()>& work) override;
  void Post(std::function<void()> work) override;
};

class TQtInstallPrompt : public IInstallerPrompts {
public:
  // Boxes that have an owner belong to this window once it exists.
  void SetOwner(QWidget* owner) { owner_ = owner; }

  void ShowError(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  bool AskRetryCancel(const std::string& text, const std::string& caption) override;

private:
  QPointer<QWidget> owner_;
};

}  // namespace velmora
