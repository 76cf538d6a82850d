#pragma once
// The window state of a real Qt window behind a message window: what IsIconic, RestoreWindow,
// SetForegroundWindow and their kin do to it.
#include <QPointer>
#include <string>
#include <QWidget>

#include "WindowMessages.h"

namespace velmora {

class QtWindowState : public IWindowState {
public:
  explicit QtWindowState(QWidget* widget) : widget_(widget) {}
  bool IsMinimized() override;
  void Minimize() override;
  void Restore() override;
  void BringToFront() override;
  // Brings the window forward with an activation token the desktop handed out (a second start's).
  void Activate(const std::string& activationToken);
  bool IsForeground() override;
  void SetFocus() override;

private:
  QPointer<QWidget> widget_;  // the widget may go before its message window does
};

}  // namespace velmora
