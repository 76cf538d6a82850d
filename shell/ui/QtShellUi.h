#pragma once
// The shell core's forms on Qt: the splash, the timer, message boxes, and the window state of the
// main form; the session's end request quits the message loop, so the shell ends in order.
#include <QPointer>

#include <memory>

#include "QtWindowState.h"
#include "ShellUi.h"
#include "SplashFrm.h"

namespace velmora::shell {

class TQtShellUi final : public IShellUi {
public:
  void ApplicationCreated() override;
  void ShowSplash() override;
  bool SplashExists() override;
  void CloseSplash() override;
  void StartTimer(int ms, std::function<void()> onTime) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const std::string& text, const std::string& caption) override;
  void AttachMainForm(HWND mainForm) override;
  void ActivateMainForm(const std::string& activationToken) override;

private:
  QPointer<TfrmSplashFrm> splash_;
  std::shared_ptr<QtWindowState> mainForm_;
};

}  // namespace velmora::shell
