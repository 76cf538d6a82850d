/*
 * A translucent, frameless tool window draws a fading grey border around its owner window and
 * follows it. The constructor filters the owner's events. Once SwitchOn has set on_, moves,
 * resizes, shows, activation and state changes restart a 20 ms single-shot timer. Follow then
 * sizes the shadow kSpread pixels beyond the owner's frame and stacks it under the owner. Hiding
 * the owner hides the shadow, and destroying the owner deletes it.
 */
#include "f_ShadowFrame.h"

#include <QEvent>
#include <QPainter>

#include "DesktopApplication.h"

namespace velmora {

TFormShadow::TFormShadow(QWidget* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      owner_(owner) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  owner_->installEventFilter(this);
  delay_.setSingleShot(true);
  delay_.setInterval(20);
  // Each event restarts the timer, so a burst of moves or resizes runs Follow only once, 20 ms
  // after the last of them.
  connect(&delay_, &QTimer::timeout, this, &TFormShadow::Follow);
  connect(owner_, &QObject::destroyed, this, &QObject::deleteLater);
}

void TFormShadow::SwitchOn() {
  // A Wayland compositor places every window itself, so a second one cannot lie around the form.
  if (IsWaylandSession()) return;
  on_ = true;
  delay_.start();
}

void TFormShadow::Follow() {
  if (!on_) return;
  // Minimized and maximized owners get no shadow, the same as hidden ones.
  const bool visible = owner_->isVisible() && !owner_->isMinimized() && !owner_->isMaximized();
  if (!visible) {
    hide();
    return;
  }
  setGeometry(owner_->frameGeometry().adjusted(-kSpread, -kSpread, kSpread, kSpread));
  show();
  stackUnder(owner_);
  owner_->raise();
  update();
}

bool TFormShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::WindowActivate:
      case QEvent::WindowStateChange:
        if (on_) delay_.start();
        break;
      case QEvent::Hide:
        hide();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormShadow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Rings of grey that fade outwards.
  for (int i = 0; i < kSpread; ++i) {
    // The alpha falls with the square of the ring index. Ring 0 lies kSpread pixels inside the
    // edge, at the owner's frame, and gets 144*60/144 = 60. Ring 11 lies 1 pixel inside and gets
    // 1*60/144 = 0 after integer division.
    QColor c(128, 128, 128, (kSpread - i) * (kSpread - i) * 60 / (kSpread * kSpread));
    p.setPen(c);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(kSpread - i - 0.5, kSpread - i - 0.5, -(kSpread - i) + 0.5,
                                              -(kSpread - i) + 0.5),
                      i, i);
  }
}

}  // namespace velmora
