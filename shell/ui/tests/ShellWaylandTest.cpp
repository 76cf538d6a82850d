// The shell's face in a Wayland session (weston's headless compositor): the splash stands in the
// middle of the work area, as a screenshot shows, and bringing a window forward says in the log
// that this compositor offers no activation protocol. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <future>
#include <thread>

#include "Paths.h"
#include "Sandbox.h"
#include "WestonSession.h"

namespace {

using velmora::testing::WestonSession;

class ShellWayland : public velmora::testing::SandboxTest {};

// The bounds of the pixels of one colour.
QRect AreaOf(const QImage& image, QRgb colour) {
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) area |= QRect(x, y, 1, 1);
  return area;
}

// The screen as weston shows it now; empty when no screenshot could be taken.
QImage Screenshot(const WestonSession& weston, const std::string& file) {
  QImage shot;
  if (velmora::testing::TakeWestonScreenshot(weston, file)) shot.load(QString::fromStdString(file));
  return shot;
}

// weston's panel (dark, across the top) stands above the desktop's light pattern. A client of
// weston's own draws it, and where it comes up after a window was maximised, the window moves
// below it and is drawn again at its smaller size.
bool PanelShown(const QImage& screen) {
  return screen.height() > 40 && qGray(screen.pixel(512, 8)) < 80 && qGray(screen.pixel(512, 40)) > 80;
}

TEST_F(ShellWayland, TheSplashStandsInTheMiddleAndActivationWithoutTheProtocolIsLogged) {
  if (!WestonSession::Installed()) GTEST_SKIP() << "weston is not installed";
  WestonSession weston(dir_ + "weston.log");
  ASSERT_TRUE(weston.Started()) << velmora::ReadFileBytes(dir_ + "weston.log");
  velmora::ForceDirectories(dir_ + "prog");
  // The work area is final before the splash asks for it.
  bool panel = false;
  for (int i = 0; i < 100 && !panel; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    panel = PanelShown(Screenshot(weston, dir_ + "panel.png"));
  }
  ASSERT_TRUE(panel);

  std::string out;
  auto probe = std::async(std::launch::async, [&] {
    return velmora::testing::RunProgram(velmora::testing::BinDir() + "shell_wayland_probe", {dir_}, &out,
                                        weston.Environment());
  });
  for (int i = 0; i < 300 && !velmora::FileExists(dir_ + "splash.ready"); ++i)
    if (probe.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) break;
  ASSERT_TRUE(velmora::FileExists(dir_ + "splash.ready"));
  // The compositor shows the splash's frame at its maximised size a moment after the probe drew
  // it: the picture is measured once it stands still, whole, in two screenshots in a row.
  const QRgb splashBlue = qRgb(0x1F, 0x6F, 0xD4);
  QImage screen;
  QRect picture;
  bool still = false;
  for (int i = 0; i < 100 && !still; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const QImage shot = Screenshot(weston, dir_ + "splash.png");
    const QRect area = AreaOf(shot, splashBlue);
    still = area.size() == QSize(505, 395) && area == picture;
    picture = area;
    screen = shot;
  }
  velmora::WriteFileBytes(dir_ + "splash.taken", "");
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(probe.get(), 0) << out;
  EXPECT_NE(out.find("platform=wayland\n"), std::string::npos) << out;
  EXPECT_NE(out.find("splash=shown\n"), std::string::npos) << out;

  // The built-in picture (505 x 395) in the middle across; down, between the middle of the screen
  // and that of the work area below weston's panel. Beside it the desktop shows through.
  ASSERT_EQ(screen.size(), QSize(1024, 768));
  EXPECT_EQ(picture.size(), QSize(505, 395)) << picture.x() << "," << picture.y();
  EXPECT_LE(std::abs(picture.center().x() - 512), 1) << picture.x();
  EXPECT_GE(picture.center().y(), 383) << picture.y();
  EXPECT_LE(picture.center().y(), 401) << picture.y();
  const QImage desktop = Screenshot(weston, dir_ + "desktop.png");
  ASSERT_FALSE(desktop.isNull());
  for (const QPoint beside : {QPoint(picture.left() - 20, picture.center().y()), QPoint(picture.center().x(), 60)})
    EXPECT_EQ(screen.pixel(beside), desktop.pixel(beside)) << beside.x() << "," << beside.y();

  // weston offers no activation protocol: said once, however often a window asks.
  EXPECT_NE(out.find("offered=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("activation=no-protocol\n"), std::string::npos) << out;
  const std::string said = "the Wayland compositor offers no activation protocol (xdg-activation-v1)";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find(said), out.rfind(said)) << out;
}

}  // namespace
