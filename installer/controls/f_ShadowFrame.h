#pragma once
// The drop shadow of a borderless window: a separate translucent tool window that never takes the
// focus, lies behind the window, and follows it (moves, resizes, hides and shows with it). None in a
// Wayland session, where the compositor places each window on its own.
#include <QTimer>
#include <QWidget>

namespace velmora {

class TFormShadow : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSpread = 12;

  explicit TFormShadow(QWidget* owner);
  // Starts following the owner; the shadow is drawn after a short delay.
  void SwitchOn();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

private:
  void Follow();

  QWidget* owner_;
  QTimer delay_;
  bool on_ = false;
};

}  // namespace velmora
