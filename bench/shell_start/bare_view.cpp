// bare_view PAGE: a bare QWebEngineView, the shell's size, that loads the file PAGE, prints the
// wall-clock time (milliseconds since 1970) at its first loadFinished and runs until it is ended.
// Its profile is disk-based like the shell's (Qt's default one keeps everything in memory and so
// skips the stores a disk profile opens at the start).
#include <QApplication>
#include <QDateTime>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_view PAGE\n");
    return 2;
  }
  QApplication app(argc, argv);
  QWebEngineProfile profile(QStringLiteral("BareView"));
  QWebEngineView view;
  view.setPage(new QWebEnginePage(&profile, &view));
  view.resize(1024, 700);
  bool reported = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&] {
    if (reported) return;
    reported = true;
    std::printf("%lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
  });
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
