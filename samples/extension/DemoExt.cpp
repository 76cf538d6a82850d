// A sample extension module of the shell. The manifest names its InitModule, which receives the
// shell's bridge and watches the main form's events; pages reach Echo through the library route
// ("DemoExt.Echo"), which answers with its arguments.
#include <atomic>
#include <string>

#include "api/LoomhostInterfaces.h"

using namespace loomhost;

#define DEMOEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ILoomhost* g_host = nullptr;
std::atomic<int> g_seen{0};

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
  return true;
}

// How many main-form events the hook has seen.
DEMOEXT_EXPORT int DemoExtSeen() { return g_seen; }
