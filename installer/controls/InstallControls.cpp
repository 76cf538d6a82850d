/*
 * Implements the flat edit, whose border and text colours go into a style sheet, and the gauge,
 * which repaints a bar whose filled width is its position's share of its maximum.
 */
#include "InstallControls.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

TXPFamerEdit::TXPFamerEdit(QWidget* parent) : QLineEdit(parent) { setFrame(false); }

void TXPFamerEdit::SetColors(const QColor& border, const QColor& text, int pointSize) {
  setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; color: %2; background: white; padding: 0 4px; }")
                    .arg(border.name(), text.name()));
  QFont f = font();
  f.setPointSize(pointSize);
  setFont(f);
}

void TGauge::SetColors(const QColor& background, const QColor& bar) {
  background_ = background;
  bar_ = bar;
  update();
}

void TGauge::SetMaxValue(int maximum) {
  maximum_ = std::max(0, maximum);
  position_ = std::clamp(position_, 0, maximum_);
  update();
}

void TGauge::SetProgress(int position) {
  position_ = std::clamp(position, 0, maximum_);
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  if (maximum_ <= 0) return;
  // Widened to long long so that width times position cannot overflow int; e.g. width 300,
  // position 50, maximum 200 fills 75 pixels.
  const int filled = static_cast<int>(static_cast<long long>(width()) * position_ / maximum_);
  p.fillRect(0, 0, filled, height(), bar_);
}

}  // namespace velmora
