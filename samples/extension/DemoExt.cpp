// A sample extension module of the shell. The manifest names its InitModule, which receives the
// shell's bridge and watches the main form's events; pages reach Echo through the library route
// ("DemoExt.Echo"), which answers with its arguments, and OpenPanel, which shows a page in a
// window of the module's own through a web panel of the shell. DescribeActions tells page authors
// so.
#include <QWidget>
#include <atomic>
#include <mutex>
#include <string>

#include "LoomhostInterfaces.h"

using namespace loomhost;

#define DEMOEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ILoomhost* g_host = nullptr;
std::atomic<int> g_seen{0};
std::mutex g_echoLock;
std::string g_lastEcho;

void OnMainBrowserEvent(void*, void*, int eventType, const char* eventName, IAppContext*, bool* handled) {
  ++g_seen;
  TVarRec values[2];
  values[0].VType = vtInteger;
  values[0].VInteger = eventType;
  values[1].VType = vtAnsiString;
  values[1].VString = eventName;
  g_host->WriteLog("DemoExt saw event %d %s", values, 2);
  *handled = false;  // the shell goes on with its own handling
}

}  // namespace

DEMOEXT_EXPORT bool InitModule(ILoomhost* host) {
  g_host = host;
  host->SetOnMainBrowserEvent(OnMainBrowserEvent);
  return true;
}

// A second initialising function, to show that a module value splits at its first dot.
DEMOEXT_EXPORT bool InitMore(ILoomhost*) __asm__("Init.More");
DEMOEXT_EXPORT bool InitMore(ILoomhost*) { return false; }

DEMOEXT_EXPORT bool Echo(IAppContext* context) {
  IJsCallerInf* params = context->JsCallerParams();
  std::string answer = "DemoExt:";
  for (int i = 0; i < params->ParamCount(); ++i) answer += std::string(i ? "," : "") + params->ParamAsText(i);
  params->SetRetValue(answer.c_str());
  std::lock_guard lock(g_echoLock);
  g_lastEcho = answer;
  return true;
}

// A window with a web panel on the page the caller names; the answer is the panel page's web id.
// The panel's page calls actions as the shell's own pages do.
DEMOEXT_EXPORT bool OpenPanel(IAppContext* context) {
  IJsCallerInf* params = context->JsCallerParams();
  if (!g_host || !g_host->GetApplication() || params->ParamCount() == 0) return false;
  auto* window = new QWidget;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("DemoExt"));
  window->resize(480, 360);
  IWebCoreControlInf* panel = g_host->GetWebControl(window);
  if (!panel) {
    delete window;
    return false;
  }
  panel->SetsUrl(params->ParamAsText(0));
  window->show();
  params->SetRetValue(std::to_string(panel->GetWebID()).c_str());
  return true;
}

// What pages may call, for the shell's description of its actions (Hostela --describe-actions).
DEMOEXT_EXPORT const char* DescribeActions() {
  return R"([
    {"name": "Echo", "version": "1.0",
     "parameters": [{"name": "values", "type": "any", "rest": true}],
     "answer": {"type": "text", "description": "'DemoExt:' and the arguments as text, separated by ','"}},
    {"name": "OpenPanel", "version": "1.0",
     "parameters": [{"name": "page", "type": "text"}],
     "answer": {"type": "text", "description": "the web id of a window of the module's own showing the page"}}
  ])";
}

// The last answer of Echo.
DEMOEXT_EXPORT const char* DemoExtLastEcho() {
  static thread_local std::string copy;
  std::lock_guard lock(g_echoLock);
  copy = g_lastEcho;
  return copy.c_str();
}

// How many main-form events the hook has seen.
DEMOEXT_EXPORT int DemoExtSeen() { return g_seen; }
