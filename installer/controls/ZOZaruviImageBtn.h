#pragma once
// The skinned image button: a windowless control drawn from pictures for its normal, mouse-over,
// pressed and released looks, each stretched to the button's size.
#include <QPixmap>
#include <QWidget>

namespace velmora {

class TZOZaruviImageButton : public QWidget {
  Q_OBJECT
public:
  explicit TZOZaruviImageButton(QWidget* parent = nullptr);

  // The normal picture; the button takes its size.
  void SetPicture(const QPixmap& picture);
  void SetHoverPicture(const QPixmap& picture) { hover_ = picture; }
  void SetDownPicture(const QPixmap& picture) { down_ = picture; }
  void SetUpPicture(const QPixmap& picture) { up_ = picture; }

  // Loads name ".png", "_hover.png" (mouse-over and mouse-up) and "_hit.png" (pressed) from a
  // folder; missing files leave the pictures as they were.
  void LoadButtonImages(const QString& folder, const QString& name);

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  enum class Look { Normal, Hover, Down, Up };
  const QPixmap& Current() const;

  QPixmap normal_, hover_, down_, up_;
  Look look_ = Look::Normal;
};

}  // namespace velmora
