/*
 * Builds and drives the borderless install window over a TInstallMgr. The constructor creates
 * every control and hides those of later pages, and InitSkin loads pictures and places controls by
 * the sizes of those pictures. The first show starts a 100 ms timer that proposes the folder and,
 * with autoInstall, starts installing. btnInstClick hands the folder to the manager, which reports
 * back through OnProgress and OnFinish. The window then shows the progress page with rotating
 * pictures, and finally the finish page or the failure text. Closing the window quits the
 * application, and a mouse filter on the background picture lets the user drag the window.
 */
#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <exception>

#include "DesktopApplication.h"
#include "InstallControls.h"
#include "InstallUtils.h"
#include "QtInstallerBridge.h"
#include "RunningProducts.h"
#include "ZOZaruviImageBtn.h"
#include "f_RegUtils.h"
#include "f_ShadowFrame.h"
#include "f_UninstallCfg.h"

namespace velmora {

namespace {

// Fixed window size; the progress bar and the status row are placed relative to these values.
constexpr int kWidth = 661, kHeight = 450;
const QColor kBackground(248, 248, 248);
const QColor kTextColor(102, 102, 102);

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Reads red from the low byte, green from the next and blue from the third of the value ColorToRGB
// returns; e.g. 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
QColor FromTColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// 宋体 where the system has it, otherwise a CJK face that renders the same texts.
QFont WindowFont(int pointSize) {
  // The family keeps the Chinese name when either the Chinese or the Latin name is installed; only
  // when neither is does it use Noto Sans CJK SC, or else the default font's family.
  const QStringList families = QFontDatabase::families();
  QString family = QStringLiteral("宋体");
  if (!families.contains(family) && !families.contains(QStringLiteral("SimSun")))
    family = families.contains(QStringLiteral("Noto Sans CJK SC")) ? QStringLiteral("Noto Sans CJK SC")
                                                                   : QFont().family();
  QFont f(family);
  f.setPointSize(pointSize);
  return f;
}

}  // namespace

TfrmInstall::TfrmInstall(TInstallMgr& mgr, TUninstallCfg& uninstall, TQtInstallPrompt& prompt, bool autoInstall,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      mgr_(mgr),
      uninstall_(uninstall),
      prompt_(prompt),
      autoInstall_(autoInstall) {
  // FormCreate
  setObjectName("frmInstall");
  setWindowTitle(QStringLiteral("安装"));
  // Fixed size as well as frameless, so the picture-based layout below keeps its absolute
  // coordinates.
  setFixedSize(kWidth, kHeight);
  setFont(WindowFont(9));
  workDir_ = Q(mgr_.WorkDir());
  // Pictures are looked up in the images subfolder of the manager's work folder.
  imagesDir_ = workDir_ + "images/";

  imgBack_ = new QLabel(this);
  imgBack_->setObjectName("imgBack");
  imgBack_->setGeometry(0, 0, kWidth, kHeight);
  imgBack_->setScaledContents(true);
  // The background picture receives the mouse presses that drag the window, see eventFilter.
  imgBack_->installEventFilter(this);

  btnInst_ = new TZOZaruviImageButton(this);
  btnInst_->setObjectName("btnInst");
  lblDir_ = Label("lblDir", QStringLiteral("安装目录"), 9);
  lblDir_->setGeometry(84, 400, 57, 25);
  edtDir_ = new TXPFamerEdit(this);
  edtDir_->setObjectName("edtDir");
  edtDir_->setGeometry(144, 400, 336, 25);
  btnSelDir_ = new TZOZaruviImageButton(this);
  btnSelDir_->setObjectName("btnSelDir");
  btnSelDir_->setGeometry(479, 400, 80, 25);
  lblShowSelDir_ = Label("lblShowSelDir", QStringLiteral("自定义安装目录"), 9);
  lblShowSelDir_->setCursor(Qt::PointingHandCursor);
  // A label has no click signal, so its mouse release is caught in eventFilter and toggles the
  // folder row.
  lblShowSelDir_->installEventFilter(this);
  prgBar_ = new TGauge(this);
  prgBar_->setObjectName("prgBar");
  prgBar_->setGeometry(0, kHeight - 20, kWidth, 20);
  lblProgress_ = Label("lblProgress", QString(), 9);
  // Shares the row of the folder controls; ShowInstalling hides the folder row before it shows
  // this label.
  lblProgress_->setGeometry(11, 408, kWidth - 22, 18);
  imgOk_ = new QLabel(this);
  imgOk_->setObjectName("imgOk");
  imgOk_->setGeometry(24, 264, 105, 105);
  imgOk_->setScaledContents(true);
  btnOK_ = new TZOZaruviImageButton(this);
  btnOK_->setObjectName("btnOK");
  btnClose_ = new TZOZaruviImageButton(this);
  btnClose_->setObjectName("btnClose");
  // Only the cover, the install button, the link label and the close button start visible; the
  // folder row appears through the link label, the progress controls through ShowInstalling and
  // the finish controls through ShowFinished.
  for (QWidget* w : {static_cast<QWidget*>(lblDir_), static_cast<QWidget*>(edtDir_),
                     static_cast<QWidget*>(btnSelDir_), static_cast<QWidget*>(prgBar_),
                     static_cast<QWidget*>(lblProgress_), static_cast<QWidget*>(imgOk_),
                     static_cast<QWidget*>(btnOK_)})
    w->hide();

  connect(btnInst_, &TZOZaruviImageButton::clicked, this, &TfrmInstall::btnInstClick);
  connect(btnSelDir_, &TZOZaruviImageButton::clicked, this, &TfrmInstall::btnSelDirClick);
  connect(btnClose_, &TZOZaruviImageButton::clicked, this, &TfrmInstall::btnCloseClick);
  connect(btnOK_, &TZOZaruviImageButton::clicked, this, &TfrmInstall::btnOKClick);
  connect(&tmr_, &QTimer::timeout, this, &TfrmInstall::tmrTimer);
  timer1_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, &TfrmInstall::Timer1Timer);

  // Must follow the creation of every control, because InitSkin loads their pictures and places
  // them by the resulting sizes.
  InitSkin();
  // The manager reports progress through this callback; the destructor clears it so that no report
  // reaches a destroyed window.
  mgr_.OnProgress = [this](int position, int maximum, const std::string& text) {
    ShowProgress(position, maximum, Q(text));
  };
  shadow_ = new TFormShadow(this);
  // Questions the prompt asks from now on are owned by this window.
  prompt_.SetOwner(this);

  // Centres the window on the free area of the primary screen; without a screen it stays where Qt
  // put it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmInstall::~TfrmInstall() { mgr_.OnProgress = nullptr; }

QLabel* TfrmInstall::Label(const QString& name, const QString& text, int pointSize) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  label->setFont(WindowFont(pointSize));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, kTextColor);
  label->setPalette(p);
  // Sizes the label to its text so callers can place it by its size, as InitSkin does with
  // lblShowSelDir_.
  label->adjustSize();
  return label;
}

void TfrmInstall::SetBackground(const QString& file) { imgBack_->setPixmap(LoadPicture(file)); }

void TfrmInstall::InitSkin() {
  QPalette p = palette();
  p.setColor(QPalette::Window, kBackground);
  setPalette(p);
  setAutoFillBackground(true);
  const TSysConfig& config = mgr_.Config();
  // Stopped before the interval changes; it is started only in ShowInstalling.
  tmr_.stop();
  tmr_.setInterval(config.systemInfo.advInfo.interval);
  // Without cover_back.png the background stays the plain kBackground fill.
  if (QFileInfo::exists(imagesDir_ + "cover_back.png")) SetBackground(imagesDir_ + "cover_back.png");

  const TProductInfo* main = config.MainProduct();
  // The reinstall pictures are used only when the main product is already installed at the
  // configured version.
  const bool reinstall = main && mgr_.IsProductInstalled(main->regInfo.name, main->regInfo.code, main->regInfo.version);
  btnInst_->LoadButtonImages(imagesDir_, reinstall ? "reInst" : "inst");
  btnSelDir_->LoadButtonImages(imagesDir_, "dir");
  btnOK_->LoadButtonImages(imagesDir_, "exec");
  btnClose_->LoadButtonImages(imagesDir_, "close");

  // Buttons are centred horizontally by the width of their picture; e.g. a 180-pixel picture in
  // the 661-pixel window gives x = 240.
  btnInst_->move((width() - btnInst_->width()) / 2, 312);
  btnOK_->move((width() - btnOK_->width()) / 2, 312);
  btnClose_->move(width() - btnClose_->width(), 0);
  // The link label sits 20 pixels to the right of the install button, centred on its height.
  lblShowSelDir_->move(btnInst_->x() + btnInst_->width() + 20,
                       btnInst_->y() + (btnInst_->height() - lblShowSelDir_->height()) / 2);

  edtDir_->SetColors(QColor(208, 208, 208), kTextColor, 11);
  prgBar_->SetColors(QColor(233, 233, 233), FromTColor(config.systemInfo.themeColor));
  prgBar_->hide();
  // The uninstall settings take the same theme colour as the progress bar.
  uninstall_.themeColor = config.systemInfo.themeColor;

  advList_.clear();
  // Only paths that name existing files enter the rotation list, so a missing picture is skipped
  // rather than shown blank.
  for (const std::string& image : config.systemInfo.advInfo.images)
    if (QFileInfo(Q(image)).isFile()) advList_ << Q(image);
}

void TfrmInstall::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shadow_->SwitchOn();
  // The folder proposal waits for one 100 ms tick after the window is shown.
  timer1_.start();
}

void TfrmInstall::Timer1Timer() {
  // Stopping first means each start of the timer does this work once.
  timer1_.stop();
  // The area code is fetched on the window thread before the proposal marks the window ready.
  mgr_.areaCode = mgr_.GetAreaCode();
  LoadInstallDir();
  // Set after the folder text, so a non-empty folder box means the install button will be
  // accepted.
  folderProposed_ = true;
  if (autoInstall_) btnInstClick();
}

void TfrmInstall::LoadInstallDir() {
  const TSysConfig& config = mgr_.Config();
  // The configured default comes first; a path recorded in the registry for the main product
  // replaces it.
  edtDir_->setText(Q(config.systemInfo.defaultInstallPath));
  if (const TProductInfo* main = config.MainProduct()) {
    std::string installedPath, name, version;
    if (TRegProduct().ReadRegInfo(main->regInfo.regDir, main->regInfo.code, installedPath, name, version))
      edtDir_->setText(Q(installedPath));
  }
}

void TfrmInstall::btnInstClick() {
  // Before the proposal the folder text is not yet the one to use, and the area code is not
  // yet settled by this thread.
  if (!folderProposed_) return;
  // Assigned on each accepted click, before installing starts, so the finish report comes back to
  // InstallFinished.
  mgr_.OnFinish = [this] { InstallFinished(); };
  try {
    // SetInstallPath rejects a folder by throwing; its message is shown and nothing starts.
    mgr_.SetInstallPath(edtDir_->text().toStdString());
  } catch (const std::exception& e) {
    AskBox(this, QMessageBox::Critical, QStringLiteral("安装"), Q(e.what()), QMessageBox::Ok);
    return;
  }
  // When CheckRunningProducts returns false, the window stays on its first page.
  if (!CheckRunningProducts(mgr_.Config(), prompt_)) return;
  ShowInstalling();
  mgr_.StartInstall();
}

void TfrmInstall::ShowInstalling() {
  for (QWidget* w : {static_cast<QWidget*>(lblDir_), static_cast<QWidget*>(edtDir_),
                     static_cast<QWidget*>(btnSelDir_), static_cast<QWidget*>(btnInst_),
                     static_cast<QWidget*>(lblShowSelDir_)})
    w->hide();
  prgBar_->show();
  lblProgress_->show();
  // The rotation restarts from the first picture; with an empty list ShowPicture does nothing and
  // the cover stays.
  advIndex_ = 0;
  ShowPicture(0);
  tmr_.start();
  installing_ = true;
}

void TfrmInstall::ShowProgress(int position, int maximum, const QString& text) {
  lblProgress_->setText(text);
  prgBar_->SetMaxValue(maximum);
  prgBar_->SetProgress(position);
}

void TfrmInstall::ShowPicture(int index) {
  if (index < advList_.size()) SetBackground(advList_[index]);
}

void TfrmInstall::tmrTimer() {
  if (advList_.isEmpty()) return;
  // Wraps around; with two pictures the index runs 0, 1, 0, 1.
  advIndex_ = (advIndex_ + 1) % advList_.size();
  ShowPicture(advIndex_);
}

void TfrmInstall::InstallFinished() {
  // The manager decides success and calls back with the result.
  mgr_.FinishInstall([this](bool succeeded) { succeeded ? ShowFinished() : ShowFailed(); });
}

void TfrmInstall::ShowFinished() {
  lblProgress_->hide();
  prgBar_->hide();
  // Stops the picture rotation before the finish picture replaces the background.
  tmr_.stop();
  SetBackground(imagesDir_ + "finish_install.png");
  imgOk_->setPixmap(LoadPicture(imagesDir_ + "finish_logo.png"));
  btnOK_->show();
  installing_ = false;
}

void TfrmInstall::ShowFailed() {
  // Only the label changes: the progress bar stays and no finish button appears.
  lblProgress_->setText(Q(mgr_.StatusText()));
  installing_ = false;
}

void TfrmInstall::btnSelDirClick() {
  QString start = edtDir_->text();
  // Opens the dialog under the system drive's Velmora folder when the box holds no existing
  // folder.
  if (!QFileInfo(start).isDir()) start = Q(mgr_.Config().systemDrive) + "/Velmora/";
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择安装目录"), start,
                                                           QFileDialog::ShowDirsOnly);
  // A cancelled dialog returns an empty string and leaves the box unchanged; cleanPath drops
  // duplicate and trailing separators.
  if (!folder.isEmpty()) edtDir_->setText(QDir::cleanPath(folder));
}

void TfrmInstall::lblShowSelDirClick() {
  // The edit's visibility decides the new state, so each click toggles the three controls
  // together.
  const bool show = !edtDir_->isVisible();
  lblDir_->setVisible(show);
  edtDir_->setVisible(show);
  btnSelDir_->setVisible(show);
  if (show) edtDir_->setFocus();
}

void TfrmInstall::btnCloseClick() {
  if (installing_) {
    // The installation is paused while the question is open, and resumed on any answer other than
    // Yes.
    mgr_.Pause(true);
    if (AskBox(this, QMessageBox::Question, QStringLiteral("安装"), QStringLiteral("取消安装吗？"),
               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
      mgr_.Pause(false);
      return;
    }
    // Cancelled only after Yes; when nothing is installing, the window closes at once.
    mgr_.Cancel(true);
  }
  close();
}

void TfrmInstall::btnOKClick() {
  // Runs the start entries meant for after setup, then closes, which quits the application.
  mgr_.DoStarupUpAfterExitSetup();
  close();
}

void TfrmInstall::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  shadow_->hide();
  // Closing this window ends the whole application.
  QApplication::quit();
}

bool TfrmInstall::eventFilter(QObject* watched, QEvent* event) {
  // Consumes the release so that the label acts as a button.
  if (watched == lblShowSelDir_ && event->type() == QEvent::MouseButtonRelease) {
    lblShowSelDirClick();
    return true;
  }
  if (watched == imgBack_) {
    // Only read as a mouse event once the type says it is one.
    const auto mouseEvent = [event] { return static_cast<QMouseEvent*>(event); };
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Only a left press on a window in its normal state starts a drag; other presses pass
        // through.
        if (mouseEvent()->button() != Qt::LeftButton || isMinimized() || isMaximized()) return false;
        // The window system moves the window where it can; elsewhere the window follows the mouse.
        if (windowHandle() && windowHandle()->startSystemMove()) return true;
        dragging_ = true;
        // Offset from the frame's corner to the cursor; e.g. a cursor at (500, 300) over a frame
        // at (400, 200) gives (100, 100), so a cursor at (520, 310) moves the window to (420,
        // 210).
        dragOffset_ = mouseEvent()->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
      case QEvent::MouseMove:
        if (dragging_ && (mouseEvent()->buttons() & Qt::LeftButton))
          move(mouseEvent()->globalPosition().toPoint() - dragOffset_);
        // A move is consumed only while a hand drag is in progress.
        return dragging_;
      case QEvent::MouseButtonRelease:
        // The release ends the drag but still passes through.
        dragging_ = false;
        return false;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
