// The web core against bare Qt WebEngine in one run, in one process:
//   1. the synchronous round trip of the page API (Loomhost.call of a native echo) against a
//      QWebChannel echo answered at once (the page awaits each answer before the next call);
//   2. the time from opening a web form to its page-ready event against a bare QWebEngineView
//      loading the same page to loadFinished.
// Goals: round trip at most 1.5x the QWebChannel echo, page ready at most 1.2x the bare view.
//   build/bin/bench_webcore [calls] [loads]
#include <QApplication>
#include <QElapsedTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Paths.h"
#include "api/LoomhostExports.h"

using namespace loomhost;

namespace {

std::string g_result;
bool g_ready = false;

void Handler(void*, void*, int type, const char* name, IAppContext* context) {
  const std::string event = name;
  if (type == EVENT_READY) g_ready = true;
  if (event == "echo") context->JsCallerParams()->SetRetValue(context->JsCallerParams()->ParamAsText(0));
  if (event == "result") g_result = context->JsCallerParams()->ParamAsText(0);
}

void Until(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Echo : public QObject {
  Q_OBJECT
public:
  Q_INVOKABLE QString echo(const QString& text) { return text; }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int loads = argc > 2 ? std::atoi(argv[2]) : 15;
  if (!InitWebCore(1, false, nullptr, "{}")) return 1;
  const std::string page = "webapp/popup.html";
  const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdString(
      velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&InitWebCore))) + page));

  // 1. Round trips.
  const HWND form = GetWebCoreForm(0, nullptr, false, page.c_str(), Handler, nullptr);
  Until([] { return g_ready; });
  const HWND webId = static_cast<HWND>(velmora::SendMessage(form, LM_WEBID, 1, 0));
  const std::string loop = "var t = performance.now(); for (var i = 0; i < " + std::to_string(calls) +
                           "; ++i) Loomhost.call('echo', 'ping' + i);"
                           "Loomhost.call('result', String((performance.now() - t) / " + std::to_string(calls) + "));";
  velmora::SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<velmora::WPARAM>(loop.c_str()), 1);
  Until([] { return !g_result.empty(); });
  const double oursMs = std::stod(g_result);

  QWebEngineView channelView;
  Echo echo;
  QWebChannel channel;
  channel.registerObject("echo", &echo);
  channelView.page()->setWebChannel(&channel);
  double channelMs = -1;
  QObject::connect(channelView.page(), &QWebEnginePage::loadFinished, [&] {
    channelView.page()->runJavaScript(
        QString("new QWebChannel(qt.webChannelTransport, async function (ch) {"
                "  var t = performance.now();"
                "  for (var i = 0; i < %1; ++i) await new Promise(function (r) { ch.objects.echo.echo('ping' + i, r); });"
                "  document.title = String((performance.now() - t) / %1);"
                "});").arg(calls));
  });
  QObject::connect(channelView.page(), &QWebEnginePage::titleChanged, [&](const QString& title) {
    bool ok = false;
    const double value = title.toDouble(&ok);
    if (ok) channelMs = value;
  });
  channelView.setHtml("<html><head><script src='qrc:///qtwebchannel/qwebchannel.js'></script></head></html>",
                      QUrl("qrc:///"));
  Until([&] { return channelMs >= 0; });

  // 2. Page ready, alternating, after one warm-up load of each.
  std::vector<double> oursLoad, bareLoad;
  for (int round = -1; round < loads; ++round) {
    QElapsedTimer timer;
    g_ready = false;
    timer.start();
    const HWND f = GetWebCoreForm(0, nullptr, false, page.c_str(), Handler, nullptr);
    Until([] { return g_ready; });
    const double ours = timer.nsecsElapsed() / 1e6;
    velmora::SendMessage(GetMainHandle(), LM_RELEASEFORM, 0, static_cast<velmora::LPARAM>(f));

    bool loaded = false;
    timer.restart();
    auto* bare = new QWebEngineView;
    QObject::connect(bare, &QWebEngineView::loadFinished, [&] { loaded = true; });
    bare->load(fileUrl);
    Until([&] { return loaded; });
    const double bareMs = timer.nsecsElapsed() / 1e6;
    bare->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (round >= 0) {
      oursLoad.push_back(ours);
      bareLoad.push_back(bareMs);
    }
  }

  std::printf("round trip (%d calls): Loomhost.call %.4f ms, QWebChannel echo %.4f ms, ratio %.2f (goal <= 1.5)\n",
              calls, oursMs, channelMs, oursMs / channelMs);
  const double ours = Median(oursLoad), bare = Median(bareLoad);
  std::printf("page ready (median of %d): web form %.1f ms, bare QWebEngineView %.1f ms, ratio %.2f (goal <= 1.2)\n",
              loads, ours, bare, ours / bare);
  std::fflush(stdout);
  std::_Exit(0);
}

#include "bench_webcore.moc"
