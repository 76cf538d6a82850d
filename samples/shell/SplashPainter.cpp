// Paints the shell's splash pictures for the sample program folder: Image/Flash.png and the
// animation Image/loading.gif that Image/config.ini names. Qt reads GIF but does not write it,
// so the few frames are written here as plain GIF89a with 4-bit codes.
//
//   splash_painter <Image folder>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 64, kFrames = 8;
const QColor kTheme(0x1F, 0x6F, 0xD4);

// The picture for screens of `scale` device pixels per pixel (drawn in pixels all the same).
QImage Flash(int scale) {
  QImage image(505 * scale, 395 * scale, QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(kTheme);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::white);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(34);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 40, 505, 60), Qt::AlignCenter, QStringLiteral("电子税务局"));
  font.setPixelSize(16);
  font.setBold(false);
  p.setFont(font);
  p.drawText(QRect(0, 300, 505, 30), Qt::AlignCenter, QStringLiteral("正在启动，请稍候……"));
  return image;
}

// Frame `n` of the spinner as palette indexes: 0 background, 1 dim dot, 2 bright dot.
std::vector<unsigned char> SpinnerFrame(int n) {
  std::vector<unsigned char> pixels(kSize * kSize, 0);
  for (int dot = 0; dot < 8; ++dot) {
    const double angle = dot * M_PI / 4;
    const int cx = static_cast<int>(kSize / 2 + 22 * std::cos(angle));
    const int cy = static_cast<int>(kSize / 2 + 22 * std::sin(angle));
    for (int y = cy - 5; y <= cy + 5; ++y)
      for (int x = cx - 5; x <= cx + 5; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25) pixels[y * kSize + x] = dot == n ? 2 : 1;
  }
  return pixels;
}

class BitWriter {
public:
  void Put(unsigned code, int bits) {
    acc_ |= code << count_;
    count_ += bits;
    while (count_ >= 8) {
      bytes.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void Flush() {
    if (count_ > 0) bytes.push_back(static_cast<char>(acc_ & 0xFF));
  }
  QByteArray bytes;

private:
  unsigned acc_ = 0;
  int count_ = 0;
};

// Image data without compression: a clear code before every four pixels keeps the codes 4 bits.
QByteArray ImageData(const std::vector<unsigned char>& pixels) {
  constexpr unsigned kClear = 8, kEnd = 9;
  BitWriter bits;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % 4 == 0) bits.Put(kClear, 4);
    bits.Put(pixels[i], 4);
  }
  bits.Put(kEnd, 4);
  bits.Flush();
  QByteArray out(1, 3);  // minimum code size
  for (qsizetype at = 0; at < bits.bytes.size(); at += 255) {
    const QByteArray block = bits.bytes.mid(at, 255);
    out.append(static_cast<char>(block.size()));
    out.append(block);
  }
  out.append('\0');
  return out;
}

void Word(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8));
}

QByteArray Spinner() {
  QByteArray gif("GIF89a");
  Word(gif, kSize);
  Word(gif, kSize);
  gif.append(static_cast<char>(0xF2));  // global table of 8 colours
  gif.append('\0').append('\0');
  const unsigned char palette[8][3] = {{0x1F, 0x6F, 0xD4}, {0x8F, 0xB7, 0xEA}, {0xFF, 0xFF, 0xFF}};
  for (const auto& colour : palette) gif.append(reinterpret_cast<const char*>(colour), 3);
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  for (int n = 0; n < kFrames; ++n) {
    gif.append("\x21\xF9\x04\x05", 4);  // control: transparent index 0
    Word(gif, 10);                       // 1/10 s
    gif.append('\0').append('\0');
    gif.append(',');
    Word(gif, 0);
    Word(gif, 0);
    Word(gif, kSize);
    Word(gif, kSize);
    gif.append('\0');
    gif.append(ImageData(SpinnerFrame(n)));
  }
  gif.append(';');
  return gif;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: splash_painter <Image folder>\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
  QFile gif(dir + QStringLiteral("loading.gif"));
  if (!Flash(1).save(dir + QStringLiteral("Flash.png")) || !Flash(2).save(dir + QStringLiteral("Flash@2x.png")) ||
      !gif.open(QIODevice::WriteOnly) ||
      gif.write(Spinner()) < 0) {
    std::fprintf(stderr, "splash_painter: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
