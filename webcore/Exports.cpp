// The exports of Loomhost.so. Nothing thrown inside crosses them.
#include <cstdlib>
#include <cstring>

#include "CallerContext.h"
#include "HttpClientImpl.h"
#include "UpdateService.h"
#include "WebCore.h"
#include "WebCoreServices.h"
#include "WebForm.h"
#include "WebView.h"
#include "LoomhostExports.h"

// C linkage with default visibility, so the host finds each export by its plain name in the shared
// object.
#define LOOMHOST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace loomhost;

namespace {

// A null text counts as empty, so no export builds a std::string from a null pointer.
std::string Text(const char* text) { return text ? text : ""; }

// Returns what `body` returns. When it throws, the message of a std::exception (or just the name
// for anything else) is logged under `what`, and `failed` is returned.
template <class Result, class Body>
Result Guarded(const char* what, Result failed, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Log().Write(std::string(what) + " failed: " + e.what());
  } catch (...) {
    Log().Write(std::string(what) + " failed");
  }
  return failed;
}

// Forms exist only once the web core is ready.
bool Ready(const char* what) {
  // Each refusal is logged with the name of the export that was called too early.
  if (TWebCore::Instance().Ready()) return true;
  Log().Write(std::string(what) + " before InitWebCore");
  return false;
}

TWebForm* NewForm(TProcWebBrowserEventEx handler, void* userContext, HWND parent,
                  IControlParamsInf* params, const char* url) {
  // The address is resolved by the web core first; when it comes back empty the form is made but
  // is not sent to any page.
  auto* form = new TWebForm(handler, userContext, parent, TFormOptions::From(params));
  const QUrl address = TWebCore::Instance().ResolveUrl(QString::fromUtf8(Text(url).c_str()));
  if (!address.isEmpty()) form->Navigate(address);
  return form;
}

}  // namespace

// The instance handle is not used; a call with appSetMainForm set returns true without touching
// the web core.
LOOMHOST_EXPORT bool InitWebCore(velmora::HWND appWindow, bool appSetMainForm, velmora::HINSTANCE,
                                 const char* manifest) {
  // Chromium's helper processes are Qt's own, so a sub-process has nothing to prepare.
  if (appSetMainForm) return true;
  // Only whether the app window is non-zero reaches Init.
  return Guarded("InitWebCore", false,
                 [&] { return TWebCore::Instance().Init(appWindow != 0, Text(manifest)); });
}

LOOMHOST_EXPORT velmora::HWND InitMainForm(bool needShowMain, void* userContext,
                                           TProcWebBrowserEventEx handler, const char* params) {
  if (!Ready("InitMainForm")) return 0;
  return Guarded("InitMainForm", velmora::HWND{0}, [&] {
    TWebCore& core = TWebCore::Instance();
    // Width, Height and Title from the manifest are set first, and the caller's JSON is then added
    // on top of these values.
    auto* options = new TControlParams;
    options->SetValue("Width", core.Manifest().Width);
    options->SetValue("Height", core.Manifest().Height);
    options->SetValue("Title", core.Manifest().Title.c_str());
    // A null or empty parameter string adds nothing; a string that is not a JSON object is logged,
    // and the form is still made with the manifest's values.
    if (params && *params && !options->AddJson(params))
      Log().Write("InitMainForm: the parameters are not a JSON object");
    TWebForm* form = NewForm(handler, userContext, 0, options, core.Manifest().MainPage.c_str());
    // Released only after NewForm has read it into the form's options.
    options->Release();
    core.SetMainForm(form);
    // The handle is returned whether or not the form is shown now.
    if (needShowMain) form->show();
    return form->Handle();
  });
}

LOOMHOST_EXPORT void AppRun() {
  if (Ready("AppRun")) TWebCore::Instance().Run();
}

LOOMHOST_EXPORT velmora::HWND GetMainHandle() { return TWebCore::Instance().MainWindow(); }

LOOMHOST_EXPORT velmora::HWND GetWebCoreForm(velmora::HWND parent, void* userContext, bool,
                                             const char* url, TProcWebBrowserEventEx handler,
                                             IControlParamsInf* params) {
  if (!Ready("GetWebCoreForm")) return 0;
  return Guarded("GetWebCoreForm", velmora::HWND{0},
                 [&] { return NewForm(handler, userContext, parent, params, url)->Handle(); });
}

LOOMHOST_EXPORT int FormShowModal(void* userContext, bool, const char* url,
                                  TProcWebBrowserEventEx handler, IAppContext* context) {
  if (!Ready("FormShowModal")) return 0;
  return Guarded("FormShowModal", 0, [&] {
    TWebForm* form =
        NewForm(handler, userContext, 0, context ? context->ControlParams() : nullptr, url);
    // Blocks until the modal form ends; the form is deleted right after, so nothing of it outlives
    // this call.
    const int result = form->ShowModal(context);
    delete form;
    return result;
  });
}

LOOMHOST_EXPORT bool GetControlParams(const char* cfgType, const char* section, const char* key,
                                      const char* def, char* buffer) {
  // A null buffer is refused before any look-up is made.
  if (!buffer) return false;
  return Guarded("GetControlParams", false, [&] {
    const std::string value =
        Store().Get(Text(cfgType), Text(section), Text(key)).value_or(Text(def));
    // The value and its terminating zero must both fit: a value of exactly CONTROL_PARAMS_BUFFER
    // characters is refused, and the buffer is then left unchanged.
    if (value.size() + 1 > CONTROL_PARAMS_BUFFER) {
      Log().Write("GetControlParams: the value of " + Text(cfgType) + "/" + Text(section) + "/" +
                  Text(key) + " does not fit the buffer");
      return false;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
  });
}

LOOMHOST_EXPORT bool SetControlParams(const char* cfgType, const char* section, const char* key,
                                      const char* value) {
  return Guarded("SetControlParams", false, [&] {
    if (Store().Set(Text(cfgType), Text(section), Text(key), Text(value))) return true;
    Log().Write("SetControlParams: " + Text(cfgType) + "/" + Text(section) + "/" + Text(key) +
                " was not stored");
    return false;
  });
}

// Each call returns a new object.
LOOMHOST_EXPORT IAppContext* GetAppContext() { return new TAppContext; }

LOOMHOST_EXPORT IControlParamsInf* GetCallerParamInf() { return new TControlParams; }

LOOMHOST_EXPORT void WriteLog(const char* text) { Log().Write(Text(text)); }

LOOMHOST_EXPORT bool UpdateApp(const char*, int installType) {
  return Guarded("UpdateApp", false, [&] { return RunUpdateApp(installType); });
}

LOOMHOST_EXPORT bool UpdateRestart() { return Guarded("UpdateRestart", false, [] { return RunUpdateRestart(); }); }

LOOMHOST_EXPORT bool UrlRequest(const char* url, int timeoutMs, char** answer) {
  // A null out-pointer is refused; otherwise *answer is set to null first, so it stays null on
  // every failure that follows.
  if (!answer) return false;
  *answer = nullptr;
  return Guarded("UrlRequest", false, [&] {
    velmora::THttpClient client(velmora::hfShell);
    // A timeout of zero or less keeps the client's own timeouts; a positive value bounds both the
    // connect and the whole request.
    if (timeoutMs > 0) {
      client.SetTimeOut(static_cast<uint32_t>(timeoutMs));
      client.SetConnectTimeOut(static_cast<uint32_t>(timeoutMs));
    }
    std::string body;
    if (!client.Get(Text(url), nullptr, nullptr, body)) {
      Log().Write("UrlRequest failed: " + client.GetLastError());
      return false;
    }
    *answer = static_cast<char*>(std::malloc(body.size() + 1));
    if (!*answer) return false;
    std::memcpy(*answer, body.c_str(), body.size() + 1);
    return true;
  });
}

LOOMHOST_EXPORT bool RegContext(const char* name, void* content) {
  // A null name is registered as the empty name.
  return Contexts().Register(Text(name), content);
}

LOOMHOST_EXPORT bool UnRegContext(const char* name, void* content) {
  return Contexts().Unregister(Text(name), content);
}

LOOMHOST_EXPORT void* GetContext(const char* name) { return Contexts().Find(Text(name)); }

LOOMHOST_EXPORT bool CallRegisterFun(const char* name, IJsCallerInf* params) {
  return Guarded("CallRegisterFun", false,
                 [&] { return TWebCore::Instance().CallRegistered(Text(name), params); });
}

// Passed straight to the web core, without the Ready check or Guarded.
LOOMHOST_EXPORT void AppTerminate() { TWebCore::Instance().Quit(); }
