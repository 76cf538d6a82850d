// The web core against bare Qt WebEngine in one process, in interleaved pairs (one line
// "pair <what> <ours> <peer>" each; bench/webcore/run makes the verdicts):
//   1. the synchronous round trip of the page API (Loomhost.call of a native echo) against a
//      QWebChannel echo answered at once (the page awaits each answer before the next call);
//   2. echoes of 1 KB, 1 MB and 4 MB through Loomhost.call and Loomhost.callAsync against the same
//      QWebChannel echo; the asynchronous one is answered from a worker thread through message
//      2029, woken when the call is queued, as the shell's action worker answers it;
//   3. the time from opening a web form to its page-ready event against a bare QWebEngineView
//      loading the same page to loadFinished, in a disk-based profile of its own like the web
//      core's (Qt's default profile keeps everything in memory, which is not the same work).
// Waits sleep in the event loop as the application's would: a spinning wait takes one of two cores
// from Chromium's processes and slows most the side whose pages call back into this thread.
//   build/bin/bench_webcore [calls] [loads] [round-trip pairs]
#include <QApplication>
#include <QElapsedTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Paths.h"
#include "LoomhostExports.h"

using namespace loomhost;

namespace {

std::string g_result;
bool g_ready = false;

// Answers queued calls on a thread of its own, newest first, through message 2029.
class Worker {
public:
  Worker() : thread_([this] { Run(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    queued_.notify_one();
    thread_.join();
  }
  void Append(IAppContext* context) {
    context->AddRef();
    {
      std::lock_guard lock(lock_);
      tasks_.push_back(context);
    }
    queued_.notify_one();
  }

private:
  void Run() {
    while (true) {
      IAppContext* context;
      {
        std::unique_lock lock(lock_);
        queued_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_) return;
        context = tasks_.back();
        tasks_.pop_back();
      }
      const std::string answer = context->JsCallerParams()->ParamAsText(0);
      velmora::SendMessage(context->WebID(), LM_ANSWERCALL, static_cast<velmora::WPARAM>(context->CallerNo()),
                           reinterpret_cast<velmora::LPARAM>(answer.c_str()));
      context->Release();
    }
  }
  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<IAppContext*> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

Worker* g_worker = nullptr;

void Handler(void*, void*, int type, const char* name, IAppContext* context) {
  const std::string event = name;
  if (type == EVENT_READY) g_ready = true;
  if (event == "echo") {
    if (context->CallerNo() == 0)
      context->JsCallerParams()->SetRetValue(context->JsCallerParams()->ParamAsText(0));
    else
      g_worker->Append(context);
  }
  if (event == "result") g_result = context->JsCallerParams()->ParamAsText(0);
}

void Until(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

class Echo : public QObject {
  Q_OBJECT
public:
  Q_INVOKABLE QString echo(const QString& text) { return text; }
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int loads = argc > 2 ? std::atoi(argv[2]) : 15;
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 7;
  if (!InitWebCore(1, false, nullptr, "{}")) return 1;
  Worker worker;
  g_worker = &worker;
  const std::string page = "webapp/popup.html";
  const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdString(
      velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&InitWebCore))) + page));

  // 1. Round trips, in interleaved pairs.
  const HWND form = GetWebCoreForm(0, nullptr, false, page.c_str(), Handler, nullptr);
  Until([] { return g_ready; });
  const HWND webId = static_cast<HWND>(velmora::SendMessage(form, LM_WEBID, 1, 0));
  const std::string loop = "var t = performance.now(); for (var i = 0; i < " + std::to_string(calls) +
                           "; ++i) Loomhost.call('echo', 'ping' + i);"
                           "Loomhost.call('result', String((performance.now() - t) / " + std::to_string(calls) + "));";

  QWebEngineView channelView;
  Echo echo;
  QWebChannel channel;
  channel.registerObject("echo", &echo);
  channelView.page()->setWebChannel(&channel);
  bool channelReady = false;
  double channelMs = -1;
  QObject::connect(channelView.page(), &QWebEnginePage::loadFinished, [&] {
    channelView.page()->runJavaScript(
        "new QWebChannel(qt.webChannelTransport, function (ch) { window.ch = ch; document.title = 'ready'; });");
  });
  QObject::connect(channelView.page(), &QWebEnginePage::titleChanged, [&](const QString& title) {
    bool ok = false;
    const double value = title.toDouble(&ok);
    if (ok) channelMs = value;
    if (title == "ready") channelReady = true;
  });
  channelView.setHtml("<html><head><script src='qrc:///qtwebchannel/qwebchannel.js'></script></head></html>",
                      QUrl("qrc:///"));
  Until([&] { return channelReady; });
  const QString channelLoop =
      QString("(async function () { var t = performance.now();"
              "  for (var i = 0; i < %1; ++i) await new Promise(function (r) { ch.objects.echo.echo('ping' + i, r); });"
              "  document.title = String((performance.now() - t) / %1); })();").arg(calls);
  for (int pair = 0; pair < pairs; ++pair) {
    g_result.clear();
    velmora::SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<velmora::WPARAM>(loop.c_str()), 1);
    Until([] { return !g_result.empty(); });
    channelMs = -1;
    channelView.page()->runJavaScript("document.title = '';" + channelLoop);
    Until([&] { return channelMs >= 0; });
    std::printf("pair roundtrip %.5f %.5f\n", std::stod(g_result), channelMs);
  }

  // 2. Echoes by size: each side awaits every answer before the next call; the page checks the
  // answer's length, so that a lost or cut answer fails the run.
  struct Size {
    const char* name;
    int bytes, calls;
  };
  for (const Size size : {Size{"1k", 1024, 500}, Size{"1m", 1 << 20, 10}, Size{"4m", 4 << 20, 4}}) {
    const std::string text = "var text = 'x'.repeat(" + std::to_string(size.bytes) + ");";
    const std::string check = "if (v.length !== text.length) throw new Error('cut answer');";
    const std::string sync = "(function () {" + text + "var t = performance.now(); for (var i = 0; i < " +
                             std::to_string(size.calls) + "; ++i) { var v = Loomhost.call('echo', text);" + check +
                             "} Loomhost.call('result', String((performance.now() - t) / " +
                             std::to_string(size.calls) + ")); })();";
    const std::string async = "(async function () {" + text + "var t = performance.now(); for (var i = 0; i < " +
                              std::to_string(size.calls) + "; ++i) { var v = await Loomhost.callAsync('echo', text);" +
                              check + "} Loomhost.call('result', String((performance.now() - t) / " +
                              std::to_string(size.calls) + ")); })();";
    const QString peer = QString("(async function () { %1 var t = performance.now();"
                                 "  for (var i = 0; i < %2; ++i) { var v = await new Promise(function (r) {"
                                 "    ch.objects.echo.echo(text, r); }); %3 }"
                                 "  document.title = String((performance.now() - t) / %2); })();")
                             .arg(QString::fromStdString(text))
                             .arg(size.calls)
                             .arg(QString::fromStdString(check));
    for (int pair = 0; pair < pairs; ++pair) {
      double ours[2];
      for (int kind = 0; kind < 2; ++kind) {
        g_result.clear();
        const std::string& script = kind == 0 ? sync : async;
        velmora::SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<velmora::WPARAM>(script.c_str()), 1);
        Until([] { return !g_result.empty(); });
        ours[kind] = std::stod(g_result);
      }
      channelMs = -1;
      channelView.page()->runJavaScript("document.title = '';" + peer);
      Until([&] { return channelMs >= 0; });
      std::printf("pair call_%s %.5f %.5f\n", size.name, ours[0], channelMs);
      std::printf("pair async_%s %.5f %.5f\n", size.name, ours[1], channelMs);
      std::fflush(stdout);
    }
  }

  // 3. Page ready, alternating, after one warm-up load of each.
  auto* bareProfile = new QWebEngineProfile(QStringLiteral("BareView"), qApp);
  for (int round = -1; round < loads; ++round) {
    QElapsedTimer timer;
    g_ready = false;
    timer.start();
    const HWND f = GetWebCoreForm(0, nullptr, false, page.c_str(), Handler, nullptr);
    Until([] { return g_ready; });
    const double ours = timer.nsecsElapsed() / 1e6;
    // Each side's page goes as soon as it is measured, so that each load overlaps the other's end.
    velmora::SendMessage(GetMainHandle(), LM_RELEASEFORM, 0, static_cast<velmora::LPARAM>(f));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    bool loaded = false;
    timer.restart();
    auto* bare = new QWebEngineView;
    bare->setPage(new QWebEnginePage(bareProfile, bare));
    QObject::connect(bare, &QWebEngineView::loadFinished, [&] { loaded = true; });
    bare->load(fileUrl);
    Until([&] { return loaded; });
    const double bareMs = timer.nsecsElapsed() / 1e6;
    bare->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (round >= 0) std::printf("pair pageready %.3f %.3f\n", ours, bareMs);
  }

  std::fflush(stdout);
  std::_Exit(0);
}

#include "bench_webcore.moc"
