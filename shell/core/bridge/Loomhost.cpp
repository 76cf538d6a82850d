/*
 * Implements the bridge between the shell and the web core library. TLoomhost binds each library
 * export by name through its TLibraryBinding, then either forwards a call to that export or sends
 * one of the web core's window messages (LM_SHOW, LM_RUNSCRIPT, LM_WEBID and others) straight to a
 * window. TJsCaller and TAppContext hold a reference to the bridge and route their work through
 * its Bind and GetAppContext, so they work only while that bridge lives. Panels register in
 * webControls_ under controlsLock_, and GetWebID checks that map before it searches top-level form
 * windows.
 */
#include "Loomhost.h"

#include <cstdlib>
#include <memory>

#include "CallerParam.h"
#include "Paths.h"
#include "WindowMessages.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

// The library's file name, which the TLoomhost constructor pairs with the program folder once a
// trailing separator is added.
constexpr const char* kLibraryName = "Loomhost.so";

// This is the shared QueryInterface for the three uncounted interfaces. It hands back `self` for
// IUnknown or the class's own id, clears *object for any other id, and writes nothing when
// `object` is null; no AddRef is called because AddRef always returns 1.
template <class Interface>
HRESULT AnswerOnly(Interface* self, const GUID& iid, const GUID& own, void** object) {
  if (!object) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == own) {
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Texts an interface operation answers stay valid until the calling thread's next such call.
const char* Keep(std::string text) {
  // Because the string is thread_local, callers on different threads never overwrite each other's
  // text, and moving the argument in avoids a second copy.
  thread_local std::string kept;
  kept = std::move(text);
  return kept.c_str();
}

}  // namespace

// --- TJsCaller -------------------------------------------------------------------------------

HRESULT TJsCaller::QueryInterface(const GUID& iid, void** object) {
  return AnswerOnly(this, iid, IID_ICallJSInf, object);
}

bool TJsCaller::CallJsFunction(HWND webId, int callerNo, const char* retParamData) {
  bridge_.Log("CallJsFunction iCallerNo=%d", callerNo);
  // The page's window answers LM_ANSWERCALL with LM_DONE once it has accepted the answer for
  // `callerNo`. A null text is sent as an empty string, so the receiver always gets a readable
  // pointer.
  const LRESULT answer = SendMessage(webId, LM_ANSWERCALL, static_cast<WPARAM>(callerNo),
                                     reinterpret_cast<LPARAM>(retParamData ? retParamData : ""));
  const bool delivered = answer == LM_DONE;
  // The log line shows -1 for a delivered answer and 0 otherwise.
  bridge_.Log("CallJsFunction iCallerNo=%d Result =%s", callerNo, delivered ? "-1" : "0");
  return delivered;
}

bool TJsCaller::CallJsFunction(HWND webId, int callerNo, const TVarRec* values, int count) {
  // The packed JSON temporary lives until the full expression ends, so its pointer stays valid for
  // the whole synchronous SendMessage.
  return CallJsFunction(webId, callerNo, shell::PackFunParams(values, count).c_str());
}

bool TJsCaller::CallJsFunction(ICallerParam* callerParam, const TVarRec* values, int count) {
  // The window and caller number come from the caller's parameters, so `callerParam` must not be
  // null.
  return CallJsFunction(callerParam->WebID(), callerParam->CallerID(), values, count);
}

bool TJsCaller::CallJsFunction(IAppContext* callerParam, const TVarRec* values, int count) {
  return CallJsFunction(callerParam->WebID(), callerParam->CallerNo(), values, count);
}

// Each call makes a fresh TCallerParam, and a null text is parsed as empty.
ICallerParam* TJsCaller::getCallerParams(const char* params) { return new TCallerParam(params ? params : ""); }

bool TJsCaller::CallRegisterFun(const char* funName, const TVarRec* values, int count) {
  // The export is bound first, so a missing library or export raises EShellError before any app
  // context is taken.
  auto* call = bridge_.Bind<decltype(::CallRegisterFun)>("CallRegisterFun");
  IAppContext* context = bridge_.GetAppContext();
  // This guard releases the context on every exit: the early return for a null context, a normal
  // return, and an exception from the translation or the call.
  struct Releaser {
    IAppContext* c;
    ~Releaser() {
      if (c) c->Release();
    }
  } releaser{context};
  if (!context) return false;
  // The values are appended to the context's own caller-parameter list, and the export then
  // receives that same list.
  shell::TranParamToJsCallerInf(values, count, context->JsCallerParams());
  return call(funName, context->JsCallerParams());
}

void TJsCaller::TranParamToJsCallerInf(const TVarRec* values, int count, IJsCallerInf* params) {
  shell::TranParamToJsCallerInf(values, count, params);
}

// --- TAppContext -----------------------------------------------------------------------------

HRESULT TAppContext::QueryInterface(const GUID& iid, void** object) {
  return AnswerOnly(this, iid, IID_IRegAppContext, object);
}
// Each of these three methods forwards to the export of the same name, binding it on first use.
bool TAppContext::RegContext(const char* name, void* content) {
  return bridge_.Bind<decltype(::RegContext)>("RegContext")(name, content);
}
bool TAppContext::UnRegContext(const char* name, void* content) {
  return bridge_.Bind<decltype(::UnRegContext)>("UnRegContext")(name, content);
}
void* TAppContext::GetContext(const char* name) {
  return bridge_.Bind<decltype(::GetContext)>("GetContext")(name);
}

// --- TAppForm --------------------------------------------------------------------------------

void TAppForm::SetEmbedded(void* form, std::function<void()> takeOut) {
  // Close later runs `takeOut` before releasing the form's window.
  curForm_ = form;
  takeOut_ = std::move(takeOut);
  handle2_ = handle_;
}

void TAppForm::Show() { SendMessage(handle_, LM_SHOW, 1, 1); }

int TAppForm::ShowModal() { return static_cast<int>(SendMessage(handle_, LM_SHOW, 2, 2)); }

void TAppForm::SetWidth(int width) { SendMessage(handle_, LM_RESIZE, static_cast<WPARAM>(width), 0); }

// Each resize sends one dimension and 0 for the other: SetWidth uses wParam and SetHeight uses
// lParam.
void TAppForm::SetHeight(int height) { SendMessage(handle_, LM_RESIZE, 0, height); }

void TAppForm::Close() {
  // The closed_ flag makes Close run only once, so the destructor's call after an explicit Close
  // does nothing.
  if (closed_) return;
  closed_ = true;
  HWND released = handle2_;
  // For an embedded form, the take-out callback runs before the release message so the form object
  // is detached first. Clearing curForm_ makes CurForm report none afterwards.
  if (curForm_) {
    if (takeOut_) takeOut_();
    released = handle_;
    curForm_ = nullptr;
  }
  try {
    // GetMainHandle binds an export and throws when it cannot. Catching that here matters because
    // Close also runs from the destructor.
    SendMessage(bridge_.GetMainHandle(), LM_RELEASEFORM, 0, static_cast<LPARAM>(released));
  } catch (const EShellError&) {
    // Without a web core there is nothing to release.
  }
}

// --- TLoomhost -------------------------------------------------------------------------------

TLoomhost& TLoomhost::Instance() {
  // The bridge sits on the heap behind a static pointer, so no destructor runs at exit and late
  // callers can still reach it. Initialization of the static is thread-safe.
  static TLoomhost* bridge = new TLoomhost(ProgramDir());  // never released
  return *bridge;
}

// A trailing separator is added because TLibraryBinding expects `folder` to end with one.
TLoomhost::TLoomhost(std::string programDir)
    : library_(IncludeTrailingPathDelimiter(programDir), kLibraryName) {}

HRESULT TLoomhost::QueryInterface(const GUID& iid, void** object) {
  return AnswerOnly(this, iid, IID_ILoomhost, object);
}

bool TLoomhost::isCefSubProc() {
  const auto args = CommandLineArgs();
  // The process counts as a sub-process when its last command-line argument contains "prefetch:".
  // With no arguments at all, it does not.
  return !args.empty() && args.back().find("prefetch:") != std::string::npos;
}

bool TLoomhost::InitWebCore(const std::string& manifest, bool appSetMainForm, bool autoInitApplication) {
  // The application window is passed only when autoInitApplication is set, and 0 otherwise. The
  // program instance and the manifest text are always passed.
  return Bind<decltype(::InitWebCore)>("InitWebCore")(autoInitApplication ? ApplicationWindow() : 0,
                                                       appSetMainForm, ProgramInstance(), manifest.c_str());
}

HWND TLoomhost::InitMainForm(bool needShowMain, void* userContext, TProcWebBrowserEventEx handler,
                             const std::string& params) {
  return Bind<decltype(::InitMainForm)>("InitMainForm")(needShowMain, userContext, handler, params.c_str());
}

void TLoomhost::AppRun() { Bind<decltype(::AppRun)>("AppRun")(); }

bool TLoomhost::UpdateRestart() { return Bind<decltype(::UpdateRestart)>("UpdateRestart")(); }

HWND TLoomhost::GetMainHandle() { return Bind<decltype(::GetMainHandle)>("GetMainHandle")(); }

std::unique_ptr<TAppForm> TLoomhost::GetWebCoreForm(HWND parent, void* userContext, bool useIE,
                                                    const std::string& url, TProcWebBrowserEventEx handler,
                                                    IControlParamsInf* params) {
  // The returned TAppForm releases the window when it is destroyed, so the caller's unique_ptr
  // decides how long the form lives.
  const HWND form =
      Bind<decltype(::GetWebCoreForm)>("GetWebCoreForm")(parent, userContext, useIE, url.c_str(), handler, params);
  return std::make_unique<TAppForm>(*this, form);
}

void TLoomhost::ShowForm(HWND form) { SendMessage(form, LM_SHOW, 1, 1); }

// Each call fetches the main handle from the export again, then asks that window for its web id.
HWND TLoomhost::GetMainWebID() { return static_cast<HWND>(SendMessage(GetMainHandle(), LM_WEBID, 1, 0)); }

void TLoomhost::RegisterWebControl(void* control, IWebCoreControlInf* inf) {
  // Registering the same control twice replaces the interface stored earlier.
  std::lock_guard lock(controlsLock_);
  webControls_[control] = inf;
}

void TLoomhost::UnregisterWebControl(void* control) {
  std::lock_guard lock(controlsLock_);
  webControls_.erase(control);
}

HWND TLoomhost::GetWebID(void* webControl) {
  // A null control has no web id.
  if (!webControl) return 0;
  IWebCoreControlInf* inf = nullptr;
  {
    std::lock_guard lock(controlsLock_);
    if (auto it = webControls_.find(webControl); it != webControls_.end()) inf = it->second;
  }
  if (inf) return inf->GetWebID();
  // One of the web core's own forms (a pop-up): its window answers with its page.
  for (const WindowInfo& window : EnumTopLevelWindows()) {
    if (GetWindowThreadId(window.handle) == 0) continue;  // another process's
    // A form window answers LM_FORMOBJECT with its form object. When that object matches, LM_WEBID
    // with the window itself in lParam returns its page's id.
    if (window.className == FORM_WINDOW_CLASS &&
        reinterpret_cast<void*>(SendMessage(window.handle, LM_FORMOBJECT, 0, 0)) == webControl)
      return static_cast<HWND>(SendMessage(window.handle, LM_WEBID, 1, static_cast<LPARAM>(window.handle)));
  }
  // The result is 0 when neither a registered panel nor a form window matches.
  return 0;
}

IWebCoreControlInf* TLoomhost::GetWebControl(void* owner) {
  // Without a factory set through SetWebControlFactory there is no panel to make, so the result is
  // null.
  return webControlFactory_ ? webControlFactory_(owner) : nullptr;
}

int TLoomhost::FormShowModal(void* userContext, bool useIE, const char* url, TProcWebBrowserEventEx handler,
                             IAppContext* context) {
  return Bind<decltype(::FormShowModal)>("FormShowModal")(userContext, useIE, url, handler, context);
}

bool TLoomhost::ExecuteJavaScript(HWND webId, const char* script) {
  // Ids at or below zero, including the 0 that GetWebID returns for an unknown control, are
  // refused without sending anything.
  if (static_cast<std::int64_t>(webId) <= 0) return false;
  // The script pointer travels in wParam. SendMessage waits for the window to handle it, so the
  // caller's text stays valid throughout.
  return SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<WPARAM>(script), 1) == LM_DONE;
}

bool TLoomhost::ExecuteJavaScript(void* webControl, const char* script) {
  return ExecuteJavaScript(GetWebID(webControl), script);
}

bool TLoomhost::Call(void* webControl, const char* method, const TVarRec* values, int count) {
  // For example, method "f" with the values 1 and "a" runs the script f(1,'a');.
  return ExecuteJavaScript(webControl, BuildCallScript(method, values, count).c_str());
}

const char* TLoomhost::PackFunParams(const TVarRec* values, int count) {
  return Keep(shell::PackFunParams(values, count));
}

std::string TLoomhost::GetControlParamsText(const std::string& cfgType, const std::string& section,
                                            const std::string& key, const std::string& def) {
  auto* get = Bind<decltype(::GetControlParams)>("GetControlParams");
  // The web core fills at most this much; reused per thread, it costs nothing to zero.
  thread_local std::unique_ptr<char[]> buffer(new char[CONTROL_PARAMS_BUFFER]);
  // The buffer starts empty, so a successful call that writes nothing yields "".
  buffer[0] = '\0';
  // A failed lookup yields an empty text, not `def`.
  if (!get(cfgType.c_str(), section.c_str(), key.c_str(), def.c_str(), buffer.get())) return "";
  // The last byte is forced to a terminator in case the export filled the whole buffer, so the
  // copy into the result stops inside it.
  buffer[CONTROL_PARAMS_BUFFER - 1] = '\0';
  return buffer.get();
}

const char* TLoomhost::GetControlParams(const char* cfgType, const char* section, const char* key, const char* def) {
  // Null arguments become empty texts, and the result lives in this thread's Keep buffer.
  return Keep(GetControlParamsText(cfgType ? cfgType : "", section ? section : "", key ? key : "", def ? def : ""));
}

bool TLoomhost::SetControlParams(const char* cfgType, const char* section, const char* key, const char* value) {
  return Bind<decltype(::SetControlParams)>("SetControlParams")(cfgType, section, key, value);
}

IControlParamsInf* TLoomhost::GetCallerParamInf() {
  return Bind<decltype(::GetCallerParamInf)>("GetCallerParamInf")();
}

IAppContext* TLoomhost::GetAppContext() { return Bind<decltype(::GetAppContext)>("GetAppContext")(); }

void TLoomhost::WriteLog(const char* format, const TVarRec* values, int count) {
  // The format is expanded here, so the export receives finished text. A bad format or a
  // mismatched value raises EShellError before anything is logged.
  Bind<decltype(::WriteLog)>("WriteLog")(FormatValues(format ? format : "", values, count).c_str());
}

bool TLoomhost::UpdateApp(const char* entryNames, int installType) {
  // A null list of entry names is passed on as an empty text.
  return Bind<decltype(::UpdateApp)>("UpdateApp")(entryNames ? entryNames : "", installType);
}

bool TLoomhost::UrlRequest(const char* url, int timeoutMs, char** answer) {
  return Bind<decltype(::UrlRequest)>("UrlRequest")(url, timeoutMs, answer);
}

void TLoomhost::AppTerminate() { Bind<decltype(::AppTerminate)>("AppTerminate")(); }

}  // namespace velmora::shell
