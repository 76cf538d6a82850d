#pragma once
// The splash form: the product picture (Image/Flash.png) with an optional animation named in
// Image/config.ini, borderless and centred, until the main page is ready.
#include <QLabel>
#include <QWidget>

namespace velmora::shell {

class TfrmSplashFrm : public QWidget {
public:
  explicit TfrmSplashFrm(const QString& programDir);

  QLabel* img1;
  QLabel* gifImage;

private:
  void LoadAnimation(const QString& imageDir);
};

}  // namespace velmora::shell
