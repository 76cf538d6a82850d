#include "QtWindowState.h"

namespace velmora {

bool QtWindowState::IsMinimized() { return widget_ && widget_->window()->isMinimized(); }

void QtWindowState::Minimize() {
  if (widget_) widget_->window()->showMinimized();
}

void QtWindowState::Restore() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  if (window->isMinimized()) window->showNormal();
  else window->show();
}

void QtWindowState::BringToFront() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  window->raise();
  window->activateWindow();
}

bool QtWindowState::IsForeground() { return widget_ && widget_->window()->isActiveWindow(); }

void QtWindowState::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmora
