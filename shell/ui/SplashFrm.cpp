/*
 * Builds a frameless splash window from Image/Flash.png, or from a picture it draws itself when
 * that file does not load, and lays an optional animation named in Image/config.ini over it. The
 * constructor sizes the window to the picture and, outside a Wayland session, centres it on the
 * primary screen. In a Wayland session the window stays transparent, ShowCentred maximises it, and
 * resizeEvent recentres the picture and limits input to it. The window deletes itself when closed.
 */
#include "SplashFrm.h"

#include <QGuiApplication>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include "DesktopApplication.h"
#include "Paths.h"
#include "ProfileFile.h"

namespace velmora::shell {

namespace {

constexpr int kWidth = 505, kHeight = 395;

// The form's own picture, for an installation without Image/Flash.png.
QPixmap BuiltInPicture() {
  // Drawn for the screen's density, so that it stays sharp there.
  const qreal scale = qGuiApp->devicePixelRatio();
  // The buffer holds physical pixels and the ratio marks it as 505 x 395 logical, so at ratio 2 it
  // is 1010 x 790 pixels.
  QPixmap picture(QSize(kWidth, kHeight) * scale);
  picture.setDevicePixelRatio(scale);
  picture.fill(QColor(0x1F, 0x6F, 0xD4));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(28);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, kWidth, kHeight), Qt::AlignCenter, QStringLiteral("电子税务局"));
  return picture;
}

int ReadInt(const ProfileFile& config, const char* key, int def) { return config.ReadInteger("flash", key, def); }

}  // namespace

TfrmSplashFrm::TfrmSplashFrm(const QString& programDir)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      img1(nullptr),
      gifImage(nullptr),
      picture_(new QWidget(this)),
      overWorkArea_(IsWaylandSession()) {
  img1 = new QLabel(picture_);
  gifImage = new QLabel(picture_);
  setAttribute(Qt::WA_DeleteOnClose);
  if (overWorkArea_) setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("TfrmSplashFrm"));
  img1->move(0, 0);
  const QString imageDir = programDir + QStringLiteral("Image/");
  QPixmap picture = LoadPicture(imageDir + QStringLiteral("Flash.png"));
  if (picture.isNull()) picture = BuiltInPicture();
  img1->setPixmap(picture);
  // Sized in logical units, so a high-density picture is not shown at twice its size.
  img1->resize(picture.deviceIndependentSize().toSize());
  picture_->resize(img1->size());
  resize(picture_->size());
  // Fallback place for the label. LoadAnimation replaces its size and position when it finds an
  // animation; otherwise the label stays hidden.
  gifImage->setGeometry(128, 96, 241, 161);
  gifImage->hide();
  LoadAnimation(imageDir);
  // Centre of the screen less half the form: a 1920 x 1080 screen has centre (959, 539), and 505 x
  // 395 gives (707, 342).
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !overWorkArea_)
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmSplashFrm::ShowCentred() {
  if (overWorkArea_) showMaximized();
  else show();
}

void TfrmSplashFrm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!overWorkArea_) return;
  // In a maximised 1920 x 1040 work area the picture lands at (707, 322).
  picture_->move((width() - picture_->width()) / 2, (height() - picture_->height()) / 2);
  // Clicks beside the picture reach the windows below.
  setMask(picture_->geometry());
}

void TfrmSplashFrm::LoadAnimation(const QString& imageDir) {
  const std::string configFile = (imageDir + QStringLiteral("config.ini")).toStdString();
  if (!FileExists(configFile)) return;
  const ProfileFile config(configFile);
  const std::string name = config.ReadString("flash", "gifImage");
  // Only a file inside Image/.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return;
  const QString file = imageDir + QString::fromStdString(name);
  if (!FileExists(file.toStdString())) return;
  // Parented to the label, so the movie goes with it, also when it turns out invalid and the
  // function returns.
  auto* movie = new QMovie(file, QByteArray(), gifImage);
  if (!movie->isValid()) return;
  // Speed is a percentage of the file's own frame timing, 250 by default.
  movie->setSpeed(ReadInt(config, "AnimationSpeed", 250));
  // The first frame gives the size the label takes before the movie runs.
  movie->jumpToFrame(0);
  const QSize size = movie->currentImage().size();
  gifImage->setAttribute(Qt::WA_TranslucentBackground);
  gifImage->setMovie(movie);
  gifImage->resize(size);
  gifImage->move((picture_->width() - size.width()) / 2, (picture_->height() - size.height()) / 2);
  // Centred by default. gifLeft and gifTop each override one coordinate, so a config that sets
  // only one keeps the other centred.
  gifImage->move(ReadInt(config, "gifLeft", gifImage->x()), ReadInt(config, "gifTop", gifImage->y()));
  gifImage->show();
  movie->start();
}

}  // namespace velmora::shell
