/*
 * Paints the button from one of four pixmaps chosen by look_, which the hover, press and release
 * events switch, and each switch repaints. A look without its own picture falls back to the normal
 * one. A click is emitted only when a left press is released inside the button.
 */
#include "ZOZaruviImageBtn.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include "DesktopApplication.h"

namespace velmora {

TZOZaruviImageButton::TZOZaruviImageButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void TZOZaruviImageButton::SetPicture(const QPixmap& picture) {
  normal_ = picture;
  resize(picture.deviceIndependentSize().toSize());
  update();
}

void TZOZaruviImageButton::LoadButtonImages(const QString& folder, const QString& name) {
  const QString base = folder + name;
  if (QFileInfo::exists(base + ".png")) SetPicture(LoadPicture(base + ".png"));
  if (QFileInfo::exists(base + "_hover.png")) {
    hover_ = LoadPicture(base + "_hover.png");
    // The hover picture doubles as the released look, so after a click the button keeps its hover
    // appearance.
    up_ = hover_;
  }
  if (QFileInfo::exists(base + "_hit.png")) down_ = LoadPicture(base + "_hit.png");
  update();
}

const QPixmap& TZOZaruviImageButton::Current() const {
  switch (look_) {
    case Look::Hover: return hover_.isNull() ? normal_ : hover_;
    case Look::Down: return down_.isNull() ? normal_ : down_;
    case Look::Up: return up_.isNull() ? normal_ : up_;
    case Look::Normal: break;
  }
  return normal_;
}

void TZOZaruviImageButton::paintEvent(QPaintEvent*) {
  const QPixmap& picture = Current();
  // Nothing is drawn until a normal picture, or the current look's own picture, is set.
  if (picture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(rect(), picture);
}

void TZOZaruviImageButton::enterEvent(QEnterEvent*) {
  look_ = Look::Hover;
  update();
}

void TZOZaruviImageButton::leaveEvent(QEvent*) {
  look_ = Look::Normal;
  update();
}

void TZOZaruviImageButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  look_ = Look::Down;
  update();
}

void TZOZaruviImageButton::mouseReleaseEvent(QMouseEvent* event) {
  // A release that does not follow a left press on this button is ignored.
  if (event->button() != Qt::LeftButton || look_ != Look::Down) return;
  look_ = Look::Up;
  update();
  if (rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace velmora
