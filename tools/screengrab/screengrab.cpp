// screengrab: saves the whole screen of the X display to a PNG file, so that a script can show
// what a person sees of a program running on a virtual display.
//
//   screengrab OUTPUT.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screengrab OUTPUT.png\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screengrab: cannot grab the screen into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
