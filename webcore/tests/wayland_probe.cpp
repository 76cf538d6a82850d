// The web core's side of the Wayland test, in a process of its own so that it has ended before
// the test ends the compositor: opens a form, makes a page call and a pop-up, and prints what it
// saw, one "name=value" line each. Every wait is bounded.
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QtWindowState.h"
#include "LoomhostExports.h"

using namespace loomhost;
using velmora::SendMessage;

namespace {

struct TEvent {
  int type;
  std::string name;
  HWND form;
  std::string params;
};
std::vector<TEvent> g_events;

void Handler(void*, void*, int type, const char* name, IAppContext* context) {
  g_events.push_back({type, name, context->FormHandle(), context->JsCallerParams()->ParamsText()});
  if (type == EVENT_CALL && std::string(name) == "echo")
    context->JsCallerParams()->SetRetValue(context->JsCallerParams()->ParamsText());
}

const TEvent* WaitForEvent(const std::function<bool(const TEvent&)>& match) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    for (const TEvent& e : g_events)
      if (match(e)) return &e;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return nullptr;
}

bool WaitExposed(QWidget* widget, bool exposed) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    QWindow* window = widget->windowHandle();
    if ((window && window->isExposed()) == exposed) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return false;
}

void Run(HWND webId, const std::string& script) {
  SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<velmora::WPARAM>(script.c_str()), 1);
}

}  // namespace

int main() {
  if (!InitWebCore(1, false, nullptr, R"({"MainPage":"webapp/index.html"})")) return 1;
  std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
  const HWND form = GetWebCoreForm(0, nullptr, false, "webapp/index.html", Handler, nullptr);
  const HWND webId = static_cast<HWND>(SendMessage(form, LM_WEBID, 1, 0));
  if (!WaitForEvent([](const TEvent& e) { return e.type == EVENT_READY; })) return 1;
  std::printf("ready=1\n");

  Run(webId, "Loomhost.call('result', Loomhost.call('echo', 7, '中文'));");
  if (const TEvent* result = WaitForEvent([](const TEvent& e) { return e.name == "result"; }))
    std::printf("call=%s\n", result->params.c_str());

  Run(webId, "window.open('popup.html', '_blank', 'width=400,height=300');");
  const TEvent* popup = WaitForEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.form != form; });
  auto* widget = popup ? reinterpret_cast<QWidget*>(SendMessage(popup->form, LM_FORMOBJECT, 0, 0)) : nullptr;
  if (widget) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed()) && std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("popup=%s\n", widget->windowHandle() && widget->windowHandle()->isExposed() ? "shown" : "hidden");
    // Minimised and restored, as a second start brings the first forward.
    velmora::QtWindowState state(widget);
    state.Minimize();
    WaitExposed(widget, false);
    state.Restore();
    std::printf("restored=%s\n", WaitExposed(widget, true) ? "shown" : "hidden");
  }
  std::fflush(stdout);
  // Chromium's helpers go with the process; nothing more to tear down.
  std::_Exit(0);
}
