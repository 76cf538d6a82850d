// The uninstall window on Qt's offscreen screen, driven through its buttons as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdlib>

#include "ProfileFile.h"
#include "QtInstallerBridge.h"
#include "UninstallFixture.h"
#include "UninstallForm.h"
#include "Uninstaller.h"
#include "ZOZaruviImageBtn.h"

namespace velmora {
namespace {

class UninstallWindow : public testing::UninstallFixture {
protected:
  // Qt picks its platform plugin when the QApplication is built, so the offscreen setting must
  // come first. The argument count and list are static because QApplication keeps references to
  // them for as long as it lives. An existing instance is reused and never deleted, so every suite
  // in the process shares one.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "uninstaller_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  QString Text(const char* label) const { return form_->findChild<QLabel*>(label)->text(); }
  bool Shown(const char* name) const { return form_->findChild<QWidget*>(name)->isVisible(); }
  void Click(const char* button) { emit form_->findChild<TZOZaruviImageButton*>(button)->clicked(); }
  // Serves the window's events until `done` holds, at most 20 s.
  bool Until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  // Screenshots are saved only when VELMORA_SCREENSHOT_DIR is set; otherwise nothing is written.
  void Screenshot(const char* name) {
    if (const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR"))
      form_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  // Members are destroyed in reverse order, so form_ goes first, then uninstaller_, then the
  // prompt both of them were given.
  TQtInstallPrompt prompt_;
  std::unique_ptr<TUninstaller> uninstaller_;
  std::unique_ptr<TfrmUninstall> form_;
};

TEST_F(UninstallWindow, AsksThenRemovesAndShowsTheOutcome) {
  InstallProducts();
  // The install window gives the record its theme colour; the pipeline alone leaves it black.
  ProfileFile(target_ + "uninstall.dat").WriteString("regInfo", "themeColor", "$00D46F1F");
  // The record does not list this file, so the uninstall keeps it, names it in the hint and ends
  // with ueLeftovers.
  WriteFileBytes(target_ + "我的文件.txt", "mine");
  uninstaller_ = std::make_unique<TUninstaller>(program_, &prompt_);
  ASSERT_TRUE(uninstaller_->LoadRecord());
  form_ = std::make_unique<TfrmUninstall>(*uninstaller_, prompt_);
  form_->show();
  ASSERT_TRUE(Until([&] { return form_->isVisible(); }));
  EXPECT_EQ(form_->size(), QSize(520, 320));
  EXPECT_EQ(Text("lblTitle"), QStringLiteral("卸载 电子税务局客户端"));
  EXPECT_EQ(Text("lblQuestion"), QStringLiteral("确定要卸载电子税务局客户端吗？"));
  EXPECT_TRUE(Shown("btnOK") && Shown("btnCancel"));
  EXPECT_FALSE(Shown("prgBar"));
  // The band and the button take the installation's theme colour ($00D46F1F).
  const QImage shot = form_->grab().toImage();
  // The low byte of the record's colour is red, so $00D46F1F gives red 0x1F, green 0x6F and blue
  // 0xD4.
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(0x1F, 0x6F, 0xD4));
  Screenshot("uninstall_ask");

  // The removal runs while Until serves events, and the Finish button appears only once it is
  // over.
  Click("btnOK");
  ASSERT_TRUE(Until([&] { return Shown("btnFinish"); }));
  EXPECT_EQ(form_->ExitCode(), ueLeftovers);
  EXPECT_EQ(Text("lblQuestion"), QStringLiteral("电子税务局客户端已卸载，部分内容未能删除。"));
  EXPECT_TRUE(Text("lblHint").contains(QStringLiteral("我的文件.txt")));
  EXPECT_FALSE(FileExists(target_ + "Hostela"));
  EXPECT_TRUE(FileExists(target_ + "我的文件.txt"));
  Screenshot("uninstall_done");
  Click("btnFinish");
  EXPECT_TRUE(Until([&] { return !form_->isVisible(); }));
}

TEST_F(UninstallWindow, CancelRemovesNothing) {
  InstallProducts();
  // The snapshot taken before Cancel is what the state after closing must match exactly.
  const testing::TWorld installed = World();
  uninstaller_ = std::make_unique<TUninstaller>(program_, &prompt_);
  ASSERT_TRUE(uninstaller_->LoadRecord());
  form_ = std::make_unique<TfrmUninstall>(*uninstaller_, prompt_);
  form_->show();
  Click("btnCancel");
  EXPECT_TRUE(Until([&] { return !form_->isVisible(); }));
  EXPECT_EQ(form_->ExitCode(), ueCancelled);
  EXPECT_EQ(testing::Difference(installed, World()), "");
}

}  // namespace
}  // namespace velmora
