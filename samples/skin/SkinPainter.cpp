// Paints the demo installer's skin: the window's cover, finish page and advertising pictures and
// the three pictures (normal, mouse-over, pressed) of each image button. Everything is drawn from
// code so that the pictures are the same on every build.
//
//   skin_painter <images folder> [<icon file>]
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor kTheme(0x1F, 0x6F, 0xD4);  // the description's themeColor $00D46F1F
const QColor kInk(0x33, 0x33, 0x33);
const QColor kGrey(0x66, 0x66, 0x66);
// Logical size of the full-window pictures; Canvas multiplies it by g_scale.
constexpr int kWidth = 661, kHeight = 450;

QFont Font(int pixelSize, bool bold = false) {
  QFont f(QStringLiteral("Noto Sans CJK SC"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  // No hinting keeps the glyph shapes independent of hinting settings.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Pictures for screens of this many device pixels per pixel are painted too, as "name@2x.png".
int g_scale = 1;

bool Save(const QImage& image, const QString& path) {
  const QString file = g_scale == 1 ? path : path.chopped(4) + QStringLiteral("@%1x.png").arg(g_scale);
  if (image.save(file, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

// A soft backdrop shared by the cover and the advertising pictures.
void Backdrop(QPainter& p, const QColor& top, const QColor& bottom) {
  QLinearGradient g(0, 0, 0, kHeight);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(0, 0, kWidth, kHeight, g);
  p.setPen(Qt::NoPen);
  // Five translucent white circles. Opacity rises from alpha 18 to 42 in steps of 6. Centres move
  // 70 left and 18 down each time, and radii shrink from 150 to 78; the last sits at (321, 112).
  for (int i = 0; i < 5; ++i) {
    QColor c = Qt::white;
    c.setAlpha(18 + i * 6);
    p.setBrush(c);
    p.drawEllipse(QPointF(kWidth - 60 - i * 70, 40 + i * 18), 150 - i * 18, 150 - i * 18);
  }
}

// The bureau's emblem: a shield with a ledger line and a check.
void Emblem(QPainter& p, QPointF centre, double size, const QColor& fill) {
  QPainterPath shield;
  // The shield is 1.15 times as tall as wide; for size 86 that is about 98.9.
  double w = size, h = size * 1.15;
  // Starts at the top point and curves to the right shoulder at 0.38h above centre. It goes
  // straight down to the centre line, curves to the bottom point, then mirrors the same steps on
  // the left.
  shield.moveTo(centre.x(), centre.y() - h / 2);
  shield.cubicTo(centre.x() + w * 0.35, centre.y() - h * 0.42, centre.x() + w / 2, centre.y() - h * 0.38,
                 centre.x() + w / 2, centre.y() - h * 0.38);
  shield.lineTo(centre.x() + w / 2, centre.y());
  shield.cubicTo(centre.x() + w / 2, centre.y() + h * 0.3, centre.x(), centre.y() + h / 2, centre.x(),
                 centre.y() + h / 2);
  shield.cubicTo(centre.x(), centre.y() + h / 2, centre.x() - w / 2, centre.y() + h * 0.3,
                 centre.x() - w / 2, centre.y());
  shield.lineTo(centre.x() - w / 2, centre.y() - h * 0.38);
  shield.cubicTo(centre.x() - w / 2, centre.y() - h * 0.38, centre.x() - w * 0.35, centre.y() - h * 0.42,
                 centre.x(), centre.y() - h / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(shield);
  // Stroke width scales with the emblem: 8% of size, for example 6.88 for the cover's 86.
  QPen pen(Qt::white, size * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // The ledger line spans half the width, 0.15h above centre, above the tick.
  p.drawLine(QPointF(centre.x() - w * 0.25, centre.y() - h * 0.15),
             QPointF(centre.x() + w * 0.25, centre.y() - h * 0.15));
  QPainterPath tick;
  tick.moveTo(centre.x() - w * 0.22, centre.y() + h * 0.08);
  tick.lineTo(centre.x() - w * 0.05, centre.y() + h * 0.22);
  tick.lineTo(centre.x() + w * 0.25, centre.y() - h * 0.02);
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

QImage Canvas(int w, int h) {
  // The pixel size is multiplied by g_scale while the device pixel ratio is set to match. Drawing
  // in logical coordinates therefore fills the larger image, and the transparent fill leaves
  // unpainted areas see-through.
  QImage image(w * g_scale, h * g_scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(g_scale);
  image.fill(Qt::transparent);
  return image;
}

QImage Cover() {
  QImage image = Canvas(kWidth, kHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Backdrop(p, QColor(0xE9, 0xF2, 0xFD), QColor(0xF8, 0xF8, 0xF8));
  Emblem(p, QPointF(kWidth / 2.0, 120), 86, kTheme);
  p.setPen(kInk);
  p.setFont(Font(30, true));
  p.drawText(QRect(0, 185, kWidth, 44), Qt::AlignCenter, QStringLiteral("电子税务局客户端"));
  p.setPen(kGrey);
  p.setFont(Font(15));
  p.drawText(QRect(0, 232, kWidth, 28), Qt::AlignCenter,
             QStringLiteral("申报 · 缴税 · 发票 · 查询  一站办理"));
  return image;
}

// index must be 0, 1 or 2: each table has three entries.
QImage Advert(int index) {
  static const char16_t* kTitles[] = {u"在线申报，足不出户", u"消息中心，政策及时达", u"安全可靠，数据加密传输"};
  static const char16_t* kLines[] = {u"增值税、个税、社保费一键申报", u"办税提醒与通知实时推送",
                                     u"税务数字证书与设备双重保护"};
  static const QColor kTops[] = {QColor(0xE3, 0xEE, 0xFC), QColor(0xE6, 0xF6, 0xEE), QColor(0xF3, 0xEC, 0xFB)};
  QImage image = Canvas(kWidth, kHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Backdrop(p, kTops[index], QColor(0xF8, 0xF8, 0xF8));
  // lighter takes a percentage: 100, 112 and 124 for indexes 0 to 2, so the first emblem keeps the
  // theme colour.
  Emblem(p, QPointF(150, 190), 110, kTheme.lighter(100 + index * 12));
  p.setPen(kInk);
  p.setFont(Font(28, true));
  p.drawText(QRect(250, 140, 380, 44), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf16(kTitles[index]));
  p.setPen(kGrey);
  p.setFont(Font(16));
  p.drawText(QRect(250, 192, 380, 30), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf16(kLines[index]));
  return image;
}

QImage Finish() {
  QImage image = Canvas(kWidth, kHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Backdrop(p, QColor(0xE9, 0xF7, 0xEF), QColor(0xF8, 0xF8, 0xF8));
  // The gradient is centred on the badge. Its radius of 70 is larger than the circle's 56, so the
  // outer colour is never fully reached.
  QRadialGradient g(QPointF(kWidth / 2.0, 130), 70);
  g.setColorAt(0, QColor(0x3C, 0xB3, 0x71));
  g.setColorAt(1, QColor(0x2E, 0x9E, 0x5E));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(kWidth / 2.0, 130), 56, 56);
  QPen pen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  QPainterPath tick;
  tick.moveTo(kWidth / 2.0 - 24, 132);
  tick.lineTo(kWidth / 2.0 - 6, 150);
  tick.lineTo(kWidth / 2.0 + 26, 114);
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  p.setPen(kInk);
  p.setFont(Font(28, true));
  p.drawText(QRect(0, 205, kWidth, 44), Qt::AlignCenter, QStringLiteral("安装完成"));
  p.setPen(kGrey);
  p.setFont(Font(15));
  p.drawText(QRect(0, 250, kWidth, 28), Qt::AlignCenter, QStringLiteral("感谢您的耐心等待，点击下方按钮开始使用"));
  return image;
}

QImage Logo() {
  QImage image = Canvas(105, 105);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Emblem(p, QPointF(52.5, 52.5), 80, kTheme);
  return image;
}

enum class Look { Normal, Hover, Hit };

// A filled, rounded button with its caption.
QImage Button(int w, int h, const QString& caption, Look look, const QColor& base, int pixelSize) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Hover is 12% lighter and Hit 18% darker than base; Normal uses base unchanged.
  QColor fill = look == Look::Hover ? base.lighter(112) : look == Look::Hit ? base.darker(118) : base;
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // A corner radius of half the height gives round ends. The half-pixel inset keeps the
  // antialiased edge inside the canvas.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
  p.setPen(Qt::white);
  p.setFont(Font(pixelSize, true));
  // The pressed look shifts the caption down one pixel.
  p.drawText(QRect(0, look == Look::Hit ? 1 : 0, w, h), Qt::AlignCenter, caption);
  return image;
}

// The browse button sits beside the flat edit: square corners, a light face.
QImage Browse(Look look) {
  QImage image = Canvas(80, 25);
  QPainter p(&image);
  QColor face = look == Look::Hover ? QColor(0xF2, 0xF6, 0xFC) : look == Look::Hit ? QColor(0xE1, 0xE9, 0xF5)
                                                                                 : QColor(0xFF, 0xFF, 0xFF);
  p.fillRect(0, 0, 80, 25, face);
  p.setPen(QColor(0xD0, 0xD0, 0xD0));
  // With a one-pixel pen, a rectangle to 79 by 24 outlines the outer edge of the 80 by 25 face.
  p.drawRect(0, 0, 79, 24);
  p.setPen(kTheme);
  p.setFont(Font(13));
  p.drawText(QRect(0, 0, 80, 25), Qt::AlignCenter, QStringLiteral("浏览..."));
  return image;
}

QImage Close(Look look) {
  QImage image = Canvas(40, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Normal leaves the background transparent; only hover and pressed get a red face and a white
  // cross.
  if (look != Look::Normal) p.fillRect(0, 0, 40, 32, look == Look::Hover ? QColor(0xE8, 0x4B, 0x3C) : QColor(0xC4, 0x3A, 0x2D));
  p.setPen(QPen(look == Look::Normal ? kGrey : Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(15, 11), QPointF(25, 21));
  p.drawLine(QPointF(25, 11), QPointF(15, 21));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // One or two arguments are accepted; anything else is a usage error with code 2.
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: skin_painter <images folder> [<icon file>]\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  // mkpath also creates the images folder itself when it does not exist.
  if (!dir.mkpath("adv")) return 1;
  bool ok = true;
  // Two passes: g_scale 1 writes the plain names, and g_scale 2 writes the "@2x" twins through
  // Save.
  for (g_scale = 1; g_scale <= 2; ++g_scale) {
  // Because of ok && ..., the first failed save skips every later file, and the run ends with 1.
  ok = ok && Save(Cover(), dir.filePath("cover_back.png")) && Save(Finish(), dir.filePath("finish_install.png")) &&
       Save(Logo(), dir.filePath("finish_logo.png"));
  // Every file of adv/ is an advertising picture of its own, so these have no sharper twins.
  for (int i = 0; i < 3 && g_scale == 1; ++i)
    ok = ok && Save(Advert(i), dir.filePath(QStringLiteral("adv/%1.png").arg(i + 1, 2, 10, QChar('0'))));
  // Each button gets three files from one base name: ".png", "_hover.png" and "_hit.png", for
  // example inst_hit.png.
  struct Variant {
    Look look;
    const char* suffix;
  } variants[] = {{Look::Normal, ".png"}, {Look::Hover, "_hover.png"}, {Look::Hit, "_hit.png"}};
  for (const auto& v : variants) {
    ok = ok && Save(Button(180, 48, QStringLiteral("立即安装"), v.look, kTheme, 19), dir.filePath(QStringLiteral("inst") + v.suffix));
    ok = ok && Save(Button(180, 48, QStringLiteral("重新安装"), v.look, QColor(0xF0, 0x8C, 0x1E), 19),
                    dir.filePath(QStringLiteral("reInst") + v.suffix));
    ok = ok && Save(Button(180, 48, QStringLiteral("立即体验"), v.look, QColor(0x2E, 0x9E, 0x5E), 19),
                    dir.filePath(QStringLiteral("exec") + v.suffix));
    ok = ok && Save(Browse(v.look), dir.filePath(QStringLiteral("dir") + v.suffix));
    ok = ok && Save(Close(v.look), dir.filePath(QStringLiteral("close") + v.suffix));
  }
  }
  // After the loop g_scale is 3. Resetting it keeps the icon canvas at 64 by 64 pixels.
  g_scale = 1;
  // The product's icon for its shortcuts.
  if (argc == 3) {
    QImage icon = Canvas(64, 64);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    Emblem(p, QPointF(32, 32), 50, kTheme);
    p.end();
    // Written only when earlier saves all succeeded, because of the short-circuit on ok.
    ok = ok && icon.save(QString::fromLocal8Bit(argv[2]), "ICO");
  }
  return ok ? 0 : 1;
}
