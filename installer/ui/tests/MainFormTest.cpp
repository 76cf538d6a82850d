/*
 * Drives the install window on Qt's offscreen platform with a real TInstallMgr in the fixture's
 * work folder. SetUp writes button and page pictures of distinct sizes. Open writes a product
 * configuration when none exists, then builds the manager and shows the window. Tests wait by
 * pumping the event loop, answer modal message boxes from a polling timer, and can pause the
 * installation at its second progress report to act while it runs. TearDown destroys the window
 * before the manager it refers to.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "InstallControls.h"
#include "InstallFixture.h"
#include "InstallUtils.h"
#include "MainForm.h"
#include "QtInstallerBridge.h"
#include "ZOZaruviImageBtn.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Pictures of known sizes, so that a control's size tells which picture it took.
void Picture(const std::string& path, int w, int h, QColor color) {
  // Creates the picture's folder first, e.g. images/adv/ for the rotation pictures.
  ForceDirectories(ExtractFilePath(path));
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  // A failure here only leaves Picture; the test goes on with the picture missing.
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

class InstallWindow : public velmora::testing::InstallFixture {
protected:
  static void SetUpTestSuite() {
    // The platform must be chosen before the QApplication exists; the application is made once for
    // the suite and kept.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "installer_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    InstallFixture::SetUp();
    const std::string images = work_ + "images/";
    Picture(images + "cover_back.png", 661, 450, Qt::white);
    Picture(images + "finish_install.png", 661, 450, Qt::green);
    Picture(images + "finish_logo.png", 105, 105, Qt::green);
    // Each button needs its normal, hover and hit picture; the sizes differ per set, so 180 x 48
    // marks the "inst" set and 150 x 40 the "reInst" set.
    for (const char* suffix : {".png", "_hover.png", "_hit.png"}) {
      Picture(images + "inst" + suffix, 180, 48, Qt::blue);
      Picture(images + "reInst" + suffix, 150, 40, Qt::red);
      Picture(images + "exec" + suffix, 160, 44, Qt::darkGreen);
      Picture(images + "dir" + suffix, 80, 25, Qt::gray);
      Picture(images + "close" + suffix, 40, 32, Qt::black);
    }
    Picture(images + "adv/01.png", 661, 450, Qt::cyan);
    Picture(images + "adv/02.png", 661, 450, Qt::magenta);
  }

  void TearDown() override {
    // The window goes first, because its destructor clears the manager's OnProgress.
    form_.reset();
    mgr_.reset();
    InstallFixture::TearDown();
  }

  void Open(bool autoInstall, const std::string& system = "<defaultInstallPath>%SYSDRIVER%\\Velmora\\demo\\</defaultInstallPath>",
            const std::string& startups = "") {
    // A test that wrote its own syscfg.xml keeps it; the pictures rotate every 200 ms.
    if (!FileExists(work_ + "syscfg.xml")) StandardProducts(system + "<adv><interval>200</interval></adv>", startups);
    mgr_ = std::make_unique<TInstallMgr>(window_, prompt_, uninstall_, work_);
    // The manager is built first because the window keeps references to it.
    form_ = std::make_unique<TfrmInstall>(*mgr_, uninstall_, prompt_, autoInstall);
    // Showing starts the window's 100 ms proposal timer.
    form_->show();
  }

  template <class T = QWidget>
  T* Child(const char* name) {
    // EXPECT rather than ASSERT so it can be used inside expressions; a missing child is recorded
    // as a failure and null is returned.
    T* w = form_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Processes events until `done` holds or the time is up.
  bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      // Each round runs pending events for at most 20 ms, so timers and queued work from the
      // installation get handled.
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  // Answers the next message box with `button` as soon as it is shown, recording its text.
  void AnswerNextBox(QMessageBox::StandardButton button) {
    // The box runs its own event loop inside the click, so the answer has to come from a timer
    // firing in that loop; parented to the window so an unused timer goes with it.
    auto* poll = new QTimer(form_.get());
    QObject::connect(poll, &QTimer::timeout, [this, button, poll] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        boxText_ = box->text();
        boxTitle_ = box->windowTitle();
        poll->stop();
        // Clicking ends the box's exec, so the click that opened the box returns with boxText_ and
        // boxTitle_ already filled.
        box->button(button)->click();
        poll->deleteLater();
        return;
      }
    });
    poll->start(10);
  }

  // Waits until the window has proposed its folder, after which the install button works.
  void WaitForProposal() {
    // The folder text is set in the same call that marks the proposal done, so a non-empty box
    // means btnInstClick will proceed.
    ASSERT_TRUE(WaitFor([&] { return !Child<TXPFamerEdit>("edtDir")->text().isEmpty(); }, 3000));
  }

  // Holds the worker at its second progress report, as a slow installation would be.
  void HoldAtSecondReport() {
    // Wraps the window's own callback so the window still shows each report.
    auto shown = mgr_->OnProgress;
    mgr_->OnProgress = [this, shown](int p, int m, const std::string& t) {
      shown(p, m, t);
      // reports_ counts across the run; a test that starts another run resets it.
      if (++reports_ == 2) mgr_->Pause(true);
    };
  }

  void Screenshot(const char* name) {
    // Pictures are saved only when the variable names a folder.
    if (const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR"))
      form_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  TQtWindowThread window_;
  TQtInstallPrompt prompt_;
  TUninstallCfg uninstall_{TUninstallCfg::Empty{}};
  std::unique_ptr<TInstallMgr> mgr_;
  std::unique_ptr<TfrmInstall> form_;
  QString boxText_, boxTitle_;
  int reports_ = 0;
};

TEST_F(InstallWindow, FirstStateLayoutAndFolderRow) {
  Open(false);
  EXPECT_EQ(form_->size(), QSize(661, 450));
  EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
  auto* inst = Child("btnInst");
  // A 180-pixel picture centred in 661 pixels gives x = 240.
  EXPECT_EQ(inst->geometry(), QRect((661 - 180) / 2, 312, 180, 48));  // "inst": not installed
  auto* show = Child<QLabel>("lblShowSelDir");
  EXPECT_EQ(show->text(), QStringLiteral("自定义安装目录"));
  EXPECT_EQ(show->x(), inst->x() + inst->width() + 20);
  // The label is centred on the 48-pixel button height.
  EXPECT_EQ(show->y(), 312 + (48 - show->height()) / 2);
  EXPECT_EQ(Child("btnClose")->geometry(), QRect(661 - 40, 0, 40, 32));
  for (const char* hidden : {"lblDir", "edtDir", "btnSelDir", "prgBar", "lblProgress", "imgOk", "btnOK"})
    EXPECT_FALSE(Child(hidden)->isVisible()) << hidden;

  auto* edit = Child<TXPFamerEdit>("edtDir");
  // Stays empty until the proposal timer has run after showing.
  ASSERT_TRUE(WaitFor([&] { return !edit->text().isEmpty(); }, 3000));  // proposed after showing
  EXPECT_EQ(edit->text().toStdString(), drive_ + "/Velmora/demo/");
  Screenshot("first");

  // Activated so the edit's setFocus lands in an active window.
  form_->activateWindow();
  // The label's mouse release reaches the window through its event filter.
  QTest::mouseClick(show, Qt::LeftButton);
  EXPECT_TRUE(edit->isVisible());
  EXPECT_TRUE(Child("lblDir")->isVisible());
  EXPECT_TRUE(Child("btnSelDir")->isVisible());
  EXPECT_EQ(form_->focusWidget(), edit);  // the focus goes to the edit when it appears
  QTest::mouseClick(show, Qt::LeftButton);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_FALSE(Child("btnSelDir")->isVisible());
}

TEST_F(InstallWindow, ReinstallPicturesAndRecordedFolderWhenInstalledAtThisVersion) {
  // A registry entry with this version and a recorded folder makes the main product count as
  // installed.
  auto key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000");
  key.WriteString("PID", "07380100010000");
  key.WriteString("Version", "2.0.013");
  key.WriteString("InstalledPath", dir_ + "earlier/");
  Open(false);
  EXPECT_EQ(Child("btnInst")->size(), QSize(150, 40));  // "reInst"
  auto* edit = Child<TXPFamerEdit>("edtDir");
  ASSERT_TRUE(WaitFor([&] { return !edit->text().isEmpty(); }, 3000));
  EXPECT_EQ(edit->text().toStdString(), dir_ + "earlier/");
}

TEST_F(InstallWindow, AutoInstallStartsAfterShowingAndFinishButtonRunsTheAfterExitEntries) {
  const std::string marker = dir_ + "launched.txt";
  const std::string launcher = dir_ + "launcher.sh";
  WriteFileBytes(launcher, "#!/bin/sh\necho \"$@\" >> '" + marker + "'\n");
  fs::permissions(launcher, fs::perms::owner_all);
  Open(true, "<defaultInstallPath>" + target_ + "</defaultInstallPath>",
       "<startup><exe>" + launcher + "</exe><cmdLine>runmode=zqb</cmdLine><whenExec>weAfterExitSetup</whenExec></startup>");
  QElapsedTimer shown;
  shown.start();
  ASSERT_TRUE(WaitFor([&] { return form_->Installing(); }, 5000));
  // At least about one 100 ms proposal tick, with some slack for timer precision.
  EXPECT_GE(shown.elapsed(), 90);
  EXPECT_LT(shown.elapsed(), 3000);
  EXPECT_TRUE(Child("prgBar")->isVisible());
  EXPECT_FALSE(Child("btnInst")->isVisible());
  Screenshot("installing");

  // Uses the 30 s default wait for the whole installation.
  ASSERT_TRUE(WaitFor([&] { return Child("btnOK")->isVisible(); }));
  EXPECT_FALSE(Child("prgBar")->isVisible());
  EXPECT_EQ(ReadFileBytes(target_ + "说明.txt"), "税务");
  EXPECT_TRUE(FileExists(target_ + "uninstall.dat"));
  // The after-exit entries have not run yet; they run only when the finish button is clicked.
  EXPECT_FALSE(FileExists(marker));
  Screenshot("finished");

  QTest::mouseClick(Child("btnOK"), Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
  // The script appends its arguments, so the configured command line shows up as one line.
  EXPECT_EQ(ReadFileBytes(marker), "runmode=zqb\n");
}

TEST_F(InstallWindow, CancelQuestionNoGoesOnYesEnds) {
  Open(false, "<defaultInstallPath>" + target_ + "</defaultInstallPath>");
  WaitForProposal();
  HoldAtSecondReport();
  QTest::mouseClick(Child("btnInst"), Qt::LeftButton);
  // Waiting for the pause ensures the window is installing, so the close button asks its question.
  ASSERT_TRUE(WaitFor([&] { return mgr_->Paused(); }));

  AnswerNextBox(QMessageBox::No);
  // Returns only after the box has been answered.
  QTest::mouseClick(Child("btnClose"), Qt::LeftButton);
  EXPECT_EQ(boxText_, QStringLiteral("取消安装吗？"));
  EXPECT_EQ(boxTitle_, QStringLiteral("安装"));
  // Answering No resumes the paused installation.
  EXPECT_FALSE(mgr_->Paused());
  ASSERT_TRUE(WaitFor([&] { return Child("btnOK")->isVisible(); }));  // the installation went on

  // Another run, answered yes: the installation is cancelled and the window closes.
  form_.reset();
  // The window goes before the manager, as in TearDown.
  mgr_.reset();
  // Empties the target so the second run starts afresh, and resets reports_ so the hold stops at
  // the second report again.
  fs::remove_all(target_);
  reports_ = 0;
  // syscfg.xml from the first run still exists, so the empty argument is not used and the same
  // target applies.
  Open(false, "");
  WaitForProposal();
  HoldAtSecondReport();
  QTest::mouseClick(Child("btnInst"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return mgr_->Paused(); }));
  AnswerNextBox(QMessageBox::Yes);
  QTest::mouseClick(Child("btnClose"), Qt::LeftButton);
  // Yes cancels the installation and closes the window, and no uninstall data is left in the
  // target.
  EXPECT_TRUE(mgr_->Cancelled());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(FileExists(target_ + "uninstall.dat"));
}

TEST_F(InstallWindow, InstallButtonWaitsForTheProposalAndRefusesAFolderThatIsNoFullPath) {
  namespace fs = std::filesystem;
  auto entries = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  Open(false, "<defaultInstallPath>" + target_ + "</defaultInstallPath>");
  // Ignored, because the proposal has not happened yet.
  QTest::mouseClick(Child("btnInst"), Qt::LeftButton);  // before the folder is proposed
  EXPECT_FALSE(form_->Installing());
  EXPECT_FALSE(DirectoryExists(target_));
  WaitForProposal();

  // Relative folders would resolve against the current folder, so its contents are compared before
  // and after each click.
  const std::string cwd = fs::current_path().string() + "/";
  // Empty, blank and relative texts are each rejected by SetInstallPath and reported in a message
  // box.
  for (const char* text : {"", "   ", "relative/Velmora", "./Velmora"}) {
    SCOPED_TRACE(text);
    const auto before = entries(cwd);
    Child<TXPFamerEdit>("edtDir")->setText(QString::fromUtf8(text));
    boxText_.clear();
    AnswerNextBox(QMessageBox::Ok);
    QTest::mouseClick(Child("btnInst"), Qt::LeftButton);
    EXPECT_TRUE(boxText_.startsWith(QStringLiteral("Unable to create directory"))) << boxText_.toStdString();
    EXPECT_EQ(boxTitle_, QStringLiteral("安装"));
    EXPECT_FALSE(form_->Installing());
    // The window stays on its first page.
    EXPECT_TRUE(Child("btnInst")->isVisible());
    EXPECT_EQ(entries(cwd), before);  // nothing installed where the program happens to run
  }
}

TEST_F(InstallWindow, FailureShowsTheStatusText) {
  // Written before Open so that Open keeps this configuration; the package is replaced by bytes
  // that are not an archive.
  StandardProducts("<defaultInstallPath>" + target_ + "</defaultInstallPath>");
  WriteFileBytes(work_ + "main.7z", "not a package");
  Open(false);
  ASSERT_TRUE(WaitFor([&] { return !Child<TXPFamerEdit>("edtDir")->text().isEmpty(); }, 3000));
  QTest::mouseClick(Child("btnInst"), Qt::LeftButton);
  // ShowFailed clears installing_.
  ASSERT_TRUE(WaitFor([&] { return !form_->Installing(); }));
  EXPECT_EQ(Child<QLabel>("lblProgress")->text(), QStringLiteral("解压缩失败!"));
  // The failure page keeps the progress bar and shows no finish button.
  EXPECT_TRUE(Child("prgBar")->isVisible());
  EXPECT_FALSE(Child("btnInst")->isVisible());
  EXPECT_FALSE(Child("btnOK")->isVisible());
  Screenshot("failed");
}

}  // namespace
}  // namespace velmora
