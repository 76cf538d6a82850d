/*
 * Provides the fixture that the page tests share. Handler records every page event in g_events,
 * answers "echo" with the call's own parameters and then passes the event to g_react. Events reach
 * Handler only while WaitFor runs the Qt loop, so OpenForm and Result wait through it.
 * SetUpTestSuite starts the web core once for the whole binary, SetUp empties the shared event
 * list and the reaction, and TearDown releases each form that OpenForm opened.
 */
#include "PageFixture.h"

#include <QDate>
#include <chrono>
#include <fstream>
#include <sstream>

#include "Paths.h"

using velmora::LPARAM;
using velmora::LRESULT;
using velmora::SendMessage;
using velmora::WPARAM;

namespace loomhost::pagetest {

std::vector<TEvent> g_events;
std::function<void(int, const std::string&, IAppContext*)> g_react;

// The JSON of the parameters is recorded before any reaction. For "echo" it is handed back as the
// return value, so the page receives its own arguments.
void Handler(void*, void*, int type, const char* name, IAppContext* context) {
  g_events.push_back({type, name, context->WebID(), context->FormHandle(), context->CallerNo(),
                      context->JsCallerParams()->ParamsText()});
  if (std::string(name) == "echo") context->JsCallerParams()->SetRetValue(context->JsCallerParams()->ParamsText());
  // g_react runs after the event is recorded, so a reaction can already find its own event in
  // g_events.
  if (g_react) g_react(type, name, context);
}

// Each round pumps events for up to 20 ms. The deadline is checked only after `done`, so a
// condition that holds at the deadline still counts as success.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Released forms go as they would in the application's loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// The pointer returned points into g_events and stays valid only until the next event is pushed
// there.
const TEvent* FindEvent(const std::function<bool(const TEvent&)>& match) {
  for (const TEvent& e : g_events)
    if (match(e)) return &e;
  return nullptr;
}

// The log file lies in Log/ beside the module that holds WriteLog and is named by today's date. A
// file that is absent reads as an empty text.
std::string TodaysLog() {
  const std::string folder =
      velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&WriteLog)));
  std::ifstream in(folder + "Log/Loomhost_" +
                   QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fake-device flag is added only when it is not already present, so the flags are never
// doubled.
void PageTest::SetUpTestSuite() {
  // A camera and microphone that Chromium makes up, so that pages find one to ask for.
  if (!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("fake-device"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
  // The static makes InitWebCore run only once per binary, even when several suites call this.
  // Later calls reuse the first result.
  static bool ready = InitWebCore(1, false, nullptr, R"({"MainPage":"webapp/index.html",
      "Width":800,"Height":560,"TrustedHosts":["localhost"]})");
  ASSERT_TRUE(ready);
}

void PageTest::SetUp() {
  g_events.clear();
  g_react = nullptr;
}

// Forms are released through the main window's LM_RELEASEFORM with the handle in lParam. Forms not
// opened by OpenForm stay open.
void PageTest::TearDown() {
  g_react = nullptr;
  for (HWND form : forms_) SendMessage(GetMainHandle(), LM_RELEASEFORM, 0, static_cast<LPARAM>(form));
}

std::pair<HWND, HWND> PageTest::OpenForm(const std::string& page) {
  const HWND form = GetWebCoreForm(0, nullptr, false, page.c_str(), Handler, nullptr);
  forms_.push_back(form);
  // LM_WEBID with wParam 1 gives the form's web view id, which is the id the events carry.
  const HWND webId = static_cast<HWND>(SendMessage(form, LM_WEBID, 1, 0));
  EXPECT_TRUE(WaitFor([&] {
    return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.webId == webId; });
  })) << page;
  return {form, webId};
}

// The script text is passed by pointer, and the tests expect LM_DONE back. The script's calls
// reach Handler later, once WaitFor pumps events.
LRESULT PageTest::Run(HWND webId, const std::string& script) {
  return SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<WPARAM>(script.c_str()), 1);
}

std::string PageTest::Result(HWND webId) {
  const TEvent* found = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    found = FindEvent([&](const TEvent& e) { return e.name == "result" && e.webId == webId; });
    return found != nullptr;
  }));
  if (!found) return "<none>";
  IAppContext* context = GetAppContext();
  context->JsCallerParams()->SetParamsText(found->params.c_str());
  std::string value = context->JsCallerParams()->ParamAsText(0);
  // Drops the reference that GetAppContext handed out.
  context->Release();
  return value;
}

QWidget* PageTest::FormWidget(HWND form) {
  // LM_FORMOBJECT answers with the form's QWidget pointer cast to an LRESULT.
  return reinterpret_cast<QWidget*>(SendMessage(form, LM_FORMOBJECT, 0, 0));
}

}  // namespace loomhost::pagetest
