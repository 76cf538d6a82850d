/*
 * Shows the borderless uninstall window in three stages: a question with Uninstall and Cancel,
 * then the removal's progress, then the result with Finish. Pressing Uninstall ends running
 * programs and runs TUninstaller::Remove on a worker thread. Progress reports and the final exit
 * code are posted back to the window thread, where ShowFinished joins the worker. While removing_
 * is set the window refuses to close. Once it closes, the application quits, and ExitCode gives
 * the result.
 */
#include "UninstallForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "InstallControls.h"
#include "QtInstallerBridge.h"
#include "ZOZaruviImageBtn.h"
#include "f_ShadowFrame.h"

namespace velmora {

namespace {

// The window is 520 by 320 pixels, with a coloured band 48 pixels high across the top that holds
// the title and the close button.
constexpr int kWidth = 520, kHeight = 320, kBand = 48;
const QColor kBackground(248, 248, 248);
const QColor kTextColor(102, 102, 102);

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QFont TextFont(int pointSize, bool bold = false) {
  // Uses a named CJK font when the font database lists it, otherwise the default family, so the
  // Chinese captions render in one face.
  QFont f(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")) ? QStringLiteral("Noto Sans CJK SC")
                                                                                  : QFont().family());
  f.setPointSize(pointSize);
  f.setBold(bold);
  return f;
}

// A flat button face: `fill` with the caption centred; the hover and pressed faces are lighter
// and darker.
QPixmap Face(const QSize& size, const QColor& fill, const QColor& text, const QString& caption) {
  QPixmap face(size);
  face.fill(Qt::transparent);
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  // A transparent face gets no outline; any other gets a border slightly darker than its fill.
  p.setPen(fill == Qt::transparent ? Qt::NoPen : QPen(fill.darker(115)));
  p.setBrush(fill);
  // Insetting by half a pixel keeps the antialiased one-pixel outline inside the pixmap instead of
  // cut off at its edges.
  p.drawRoundedRect(QRectF(face.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setPen(text);
  p.setFont(TextFont(10));
  p.drawText(face.rect(), Qt::AlignCenter, caption);
  return face;
}

}  // namespace

TfrmUninstall::TfrmUninstall(TUninstaller& uninstaller, TQtInstallPrompt& prompt, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), uninstaller_(uninstaller), prompt_(prompt) {
  setObjectName("frmUninstall");
  setWindowTitle(QStringLiteral("卸载"));
  setFixedSize(kWidth, kHeight);
  setFont(TextFont(9));
  const TColor c = uninstaller_.Record().themeColor;
  // The stored colour keeps red in the lowest byte, green next and blue third, so 0x00D77800 gives
  // red 0x00, green 0x78 and blue 0xD7.
  theme_ = QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  const QString title = Q(uninstaller_.Record().title);

  lblTitle_ = new QLabel(QStringLiteral("卸载 ") + title, this);
  lblTitle_->setObjectName("lblTitle");
  lblTitle_->setGeometry(20, 0, kWidth - 80, kBand);
  lblTitle_->setFont(TextFont(11, true));
  lblTitle_->setStyleSheet("color: white;");

  lblQuestion_ = new QLabel(Q(uninstaller_.ConfirmText()), this);
  lblQuestion_->setObjectName("lblQuestion");
  lblQuestion_->setGeometry(40, kBand + 40, kWidth - 80, 36);
  lblQuestion_->setFont(TextFont(14));
  lblQuestion_->setStyleSheet("color: #333333;");

  lblHint_ = new QLabel(QStringLiteral("将删除安装目录 %1 中安装的文件、程序运行时产生的日志、"
                                       "快捷方式和注册信息。您自己放在其中的文件会保留。")
                            .arg(Q(uninstaller_.InstallDir())),
                        this);
  lblHint_->setObjectName("lblHint");
  lblHint_->setGeometry(40, kBand + 86, kWidth - 80, 90);
  lblHint_->setWordWrap(true);
  lblHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblHint_->setStyleSheet(QStringLiteral("color: %1;").arg(kTextColor.name()));

  lblProgress_ = new QLabel(this);
  lblProgress_->setObjectName("lblProgress");
  lblProgress_->setGeometry(40, kBand + 150, kWidth - 80, 22);
  lblProgress_->setStyleSheet(QStringLiteral("color: %1;").arg(kTextColor.name()));
  lblProgress_->hide();
  prgBar_ = new TGauge(this);
  prgBar_->setObjectName("prgBar");
  prgBar_->setGeometry(40, kBand + 178, kWidth - 80, 8);
  prgBar_->SetColors(QColor(233, 233, 233), theme_);
  prgBar_->hide();

  const QSize button(104, 34);
  // With 104-pixel buttons, OK sits at x 264 and Cancel at x 384, both at y 262. Finish takes
  // Cancel's place and is shown only when the removal ends.
  btnOK_ = Button("btnOK", QStringLiteral("卸载"), theme_, Qt::white,
                  QRect(QPoint(kWidth - 2 * button.width() - 48, kHeight - 58), button));
  btnCancel_ = Button("btnCancel", QStringLiteral("取消"), QColor(236, 236, 236), kTextColor,
                      QRect(QPoint(kWidth - button.width() - 32, kHeight - 58), button));
  btnFinish_ = Button("btnFinish", QStringLiteral("完成"), theme_, Qt::white,
                      QRect(QPoint(kWidth - button.width() - 32, kHeight - 58), button));
  btnFinish_->hide();
  // The close button fills the band's right-hand 48-pixel square and has no fill of its own, so
  // its hover and pressed faces are translucent overlays.
  btnClose_ = Button("btnClose", QStringLiteral("×"), Qt::transparent, Qt::white,
                     QRect(kWidth - kBand, 0, kBand, kBand));

  connect(btnOK_, &TZOZaruviImageButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel_, &TZOZaruviImageButton::clicked, this, [this] { close(); });
  connect(btnFinish_, &TZOZaruviImageButton::clicked, this, [this] { close(); });
  connect(btnClose_, &TZOZaruviImageButton::clicked, this, [this] { close(); });
  prompt_.SetOwner(this);
  shadow_ = new TFormShadow(this);
  // Centres the window on the primary screen's usable area; with no screen it stays where Qt puts
  // it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfrmUninstall::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The shadow is switched on only once the window is actually shown.
  shadow_->SwitchOn();
}

void TfrmUninstall::closeEvent(QCloseEvent* event) {
  // The removal is not stopped half-way.
  if (removing_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  shadow_->hide();
  // Closing the window by any of its buttons ends the application's event loop.
  QApplication::quit();
}

TfrmUninstall::~TfrmUninstall() {
  // Joins a worker that is still running when the window is destroyed, since destroying a joinable
  // std::thread terminates the program.
  if (worker_.joinable()) worker_.join();
}

TZOZaruviImageButton* TfrmUninstall::Button(const char* name, const QString& caption, const QColor& fill,
                                            const QColor& text, const QRect& place) {
  auto* b = new TZOZaruviImageButton(this);
  b->setObjectName(name);
  const QColor hover = fill == Qt::transparent ? QColor(255, 255, 255, 40) : fill.lighter(110);
  b->SetPicture(Face(place.size(), fill, text, caption));
  b->SetHoverPicture(Face(place.size(), hover, text, caption));
  b->SetUpPicture(Face(place.size(), hover, text, caption));
  // The up face repeats the hover face. The pressed face is darker, or a translucent dark overlay
  // for a transparent fill.
  b->SetDownPicture(Face(place.size(), fill == Qt::transparent ? QColor(0, 0, 0, 40) : fill.darker(115), text, caption));
  b->move(place.topLeft());
  return b;
}

void TfrmUninstall::btnOKClick() {
  // If EndRunningPrograms returns false, the question and its buttons stay as they were, so the
  // user can try again or cancel.
  if (!uninstaller_.EndRunningPrograms()) return;  // the window stays as it was
  ShowRemoving();
  // This runs on the worker thread, so each report is posted to the window thread before it
  // touches widgets. The text is shortened in the middle to fit the label's width.
  uninstaller_.OnProgress = [this](int done, int total, const std::string& text) {
    TQtWindowThread().Post([this, done, total, text] {
      prgBar_->SetMaxValue(total);
      prgBar_->SetProgress(done);
      lblProgress_->setText(lblProgress_->fontMetrics().elidedText(Q(text), Qt::ElideMiddle, lblProgress_->width()));
    });
  };
  // Running Remove off the window thread lets the window keep painting and handling the posted
  // progress.
  worker_ = std::thread([this] {
    const TUninstallExit code = uninstaller_.Remove();
    // The exit code is set and the finished view shown on the window thread; until then ExitCode
    // reports cancelled.
    TQtWindowThread().Post([this, code] {
      exitCode_ = code;
      ShowFinished();
    });
  });
}

void TfrmUninstall::ShowRemoving() {
  // Setting removing_ first makes closeEvent refuse to close from here until ShowFinished clears
  // it.
  removing_ = true;
  btnOK_->hide();
  btnCancel_->hide();
  lblHint_->hide();
  lblQuestion_->setText(QStringLiteral("正在卸载%1...").arg(Q(uninstaller_.Record().title)));
  lblProgress_->show();
  prgBar_->show();
}

void TfrmUninstall::ShowFinished() {
  // The worker posts this call as its last step, so this join waits at most for its thread
  // function to return.
  if (worker_.joinable()) worker_.join();
  removing_ = false;
  prgBar_->hide();
  lblProgress_->hide();
  const QString title = Q(uninstaller_.Record().title);
  if (exitCode_ == ueRemoved) {
    lblQuestion_->setText(QStringLiteral("%1已成功卸载。").arg(title));
    lblHint_->setText(QString());
  } else {
    lblQuestion_->setText(QStringLiteral("%1已卸载，部分内容未能删除。").arg(title));
    QStringList lines;
    const auto& left = uninstaller_.Leftovers();
    // At most three leftovers are listed, each elided to the label's width. With five leftovers
    // the hint shows three names, a line with the total 5, then the log file line.
    for (size_t i = 0; i < left.size() && i < 3; ++i)
      lines << lblHint_->fontMetrics().elidedText(Q(left[i]), Qt::ElideMiddle, lblHint_->width());
    if (left.size() > 3) lines << QStringLiteral("等%1项").arg(left.size());
    lines << QStringLiteral("详见卸载日志 %1").arg(Q(uninstaller_.LogFile()));
    lblHint_->setText(lines.join('\n'));
  }
  lblHint_->show();
  btnFinish_->show();
}

void TfrmUninstall::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  // Fills the band in the theme colour behind the title. The grey border is inset by one pixel so
  // its right and bottom edges stay inside the widget.
  p.fillRect(QRect(0, 0, kWidth, kBand), theme_);
  p.setPen(QColor(220, 220, 220));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmUninstall::mousePressEvent(QMouseEvent* event) {
  // The borderless window moves when dragged by its background.
  if (event->button() == Qt::LeftButton && !isMinimized() && !isMaximized() && windowHandle())
    windowHandle()->startSystemMove();
}

}  // namespace velmora
