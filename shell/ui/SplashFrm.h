#pragma once
// The splash form: the product picture (Image/Flash.png) with an optional animation named in
// Image/config.ini, borderless and centred, until the main page is ready.
//
// A Wayland client cannot place its window, and compositors put a new one where they like
// (weston anywhere at random). There the form is a transparent window that the compositor
// maximises over the work area, with the picture in its middle and the pointer's input taken
// only over the picture; elsewhere it is the picture's size, moved to the middle of the screen.
#include <QLabel>
#include <QWidget>

namespace velmora::shell {

class TfrmSplashFrm : public QWidget {
public:
  explicit TfrmSplashFrm(const QString& programDir);
  // Shows the form centred as the platform allows.
  void ShowCentred();

  QLabel* img1;
  QLabel* gifImage;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void LoadAnimation(const QString& imageDir);

  QWidget* picture_;  // the picture and its animation, the size of the picture
  bool overWorkArea_;
};

}  // namespace velmora::shell
