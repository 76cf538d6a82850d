#pragma once
// The install window's other skinned controls: the flat edit with its border colour and the
// gauge with its background and bar colours.
#include <QLineEdit>
#include <QWidget>

namespace velmora {

class TXPFamerEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TXPFamerEdit(QWidget* parent = nullptr);
  void SetColors(const QColor& border, const QColor& text, int pointSize);
};

class TGauge : public QWidget {
  Q_OBJECT
public:
  explicit TGauge(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetColors(const QColor& background, const QColor& bar);
  void SetMaxValue(int maximum);
  // Kept between 0 and the maximum.
  void SetProgress(int position);
  int MaxValue() const { return maximum_; }
  int Progress() const { return position_; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QColor background_ = QColor(233, 233, 233), bar_ = Qt::black;
  int maximum_ = 100, position_ = 0;
};

}  // namespace velmora
