// The web core's side of the DevTools test, in a process of its own because Chromium reads the
// debugging setting once: starts the web core with the manifest given, opens a page, then asks
// 127.0.0.1:<port> what a DevTools client asks first. Prints "name=value" lines; every wait is
// bounded.
#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "LoomhostExports.h"

using namespace loomhost;

namespace {

bool g_ready = false;

void Handler(void*, void*, int type, const char*, IAppContext*) {
  if (type == EVENT_READY) g_ready = true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The answer's body, or nothing when no one answers. Chromium answers on its UI thread, which is
// this one: the event loop runs while waiting.
std::string Get(quint16 port, const char* path) {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path))));
  request.setTransferTimeout(10000);
  QNetworkReply* reply = network.get(request);
  WaitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(15));
  const std::string body = reply->isFinished() && reply->error() == QNetworkReply::NoError
                               ? reply->readAll().toStdString()
                               : std::string();
  delete reply;
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto port = static_cast<quint16>(std::atoi(argv[2]));
  if (!InitWebCore(1, false, nullptr, argv[1])) return 1;
  std::printf("variable=%s\n", qgetenv("QTWEBENGINE_REMOTE_DEBUGGING").constData());
  GetWebCoreForm(0, nullptr, false, "webapp/index.html", Handler, nullptr);
  if (!WaitUntil([] { return g_ready; }, std::chrono::seconds(30))) return 1;
  const std::string version = Get(port, "/json/version");
  std::printf("listens=%d\n", version.empty() ? 0 : 1);
  if (!version.empty()) {
    std::printf("version=%s\n", QByteArray::fromStdString(version).simplified().constData());
    std::printf("pages=%s\n", QByteArray::fromStdString(Get(port, "/json/list")).simplified().constData());
  }
  std::fflush(stdout);
  // Chromium's helpers go with the process; nothing more to tear down.
  std::_Exit(0);
}
