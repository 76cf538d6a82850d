#include "QtWindowState.h"

#include <QApplication>
#include <QWindow>

#include "DesktopApplication.h"
#include "WaylandActivation.h"

namespace velmora {

bool QtWindowState::IsMinimized() { return widget_ && widget_->window()->isMinimized(); }

void QtWindowState::Minimize() {
  if (widget_) widget_->window()->showMinimized();
}

void QtWindowState::Restore() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  // Wayland has no way back from minimised for a program, and Qt forgets the state once the
  // compositor has hidden the window: a window minimised or shown but not exposed is mapped
  // anew, else the minimise-and-restore that brings a window forward would leave it hidden.
  const bool hidden = window->isMinimized() || (window->isVisible() && window->windowHandle() &&
                                                !window->windowHandle()->isExposed());
  if (hidden && IsWaylandSession()) {
    window->hide();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
  } else if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
  }
}

void QtWindowState::BringToFront() { Activate({}); }

void QtWindowState::Activate(const std::string& activationToken) {
  if (!widget_) return;
  QWidget* window = widget_->window();
  window->raise();
  window->activateWindow();
  // A Wayland compositor moves the focus only for a token it handed out; without one the window
  // at most asks for attention.
  if (IsWaylandSession() && !window->isActiveWindow() &&
      RequestWaylandActivation(window->windowHandle(), activationToken) != WaylandActivation::Requested)
    QApplication::alert(window);
}

bool QtWindowState::IsForeground() { return widget_ && widget_->window()->isActiveWindow(); }

void QtWindowState::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmora
