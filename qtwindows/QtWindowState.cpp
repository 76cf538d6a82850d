#include "QtWindowState.h"

#include <QApplication>
#include <QWindow>

#include "DebugOutput.h"

namespace velmora {

bool QtWindowState::IsMinimized() { return widget_ && widget_->window()->isMinimized(); }

void QtWindowState::Minimize() {
  if (widget_) widget_->window()->showMinimized();
}

namespace {

bool IsWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

void QtWindowState::Restore() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  // Wayland has no way back from minimised for a program, and Qt forgets the state once the
  // compositor has hidden the window: a window minimised or shown but not exposed is mapped
  // anew, else the minimise-and-restore that brings a window forward would leave it hidden.
  const bool hidden = window->isMinimized() || (window->isVisible() && window->windowHandle() &&
                                                !window->windowHandle()->isExposed());
  if (hidden && IsWayland()) {
    window->hide();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
  } else if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
  }
}

void QtWindowState::BringToFront() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  window->raise();
  window->activateWindow();
  // A Wayland compositor brings a window forward only through its activation protocol, which Qt
  // uses where the compositor offers it; elsewhere the window can only ask for attention.
  if (IsWayland()) {
    QApplication::alert(window);
    if (!window->isActiveWindow())
      OutputDebugString("the window was asked to come forward; the Wayland compositor decides whether it does "
                        "(activation protocol) or only marks it as asking for attention");
  }
}

bool QtWindowState::IsForeground() { return widget_ && widget_->window()->isActiveWindow(); }

void QtWindowState::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmora
