#pragma once
// The shell's side of the web core: TLoomhost loads Loomhost.so from the program folder (or its
// CefLib folder), binds each export by name on first use, and speaks the web core's window
// messages. Extension modules receive it as ILoomhost, without reference counting.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LibraryBinding.h"
#include "ShellValues.h"
#include "LoomhostExports.h"

namespace velmora::shell {

using loomhost::HWND;

class TLoomhost;

// ICallJSInf: answers pages and calls their registered functions.
class TJsCaller final : public loomhost::ICallJSInf {
public:
  explicit TJsCaller(TLoomhost& bridge) : bridge_(bridge) {}
  loomhost::HRESULT QueryInterface(const loomhost::GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }

  bool CallJsFunction(HWND webId, int callerNo, const TVarRec* values, int count) override;
  bool CallJsFunction(HWND webId, int callerNo, const char* retParamData) override;
  bool CallJsFunction(loomhost::ICallerParam* callerParam, const TVarRec* values, int count) override;
  bool CallJsFunction(loomhost::IAppContext* callerParam, const TVarRec* values, int count) override;
  loomhost::ICallerParam* getCallerParams(const char* params) override;
  bool CallRegisterFun(const char* funName, const TVarRec* values, int count) override;
  void TranParamToJsCallerInf(const TVarRec* values, int count, loomhost::IJsCallerInf* params) override;

private:
  TLoomhost& bridge_;
};

// IRegAppContext: the web core's named objects.
class TAppContext final : public loomhost::IRegAppContext {
public:
  explicit TAppContext(TLoomhost& bridge) : bridge_(bridge) {}
  loomhost::HRESULT QueryInterface(const loomhost::GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  bool RegContext(const char* name, void* content) override;
  bool UnRegContext(const char* name, void* content) override;
  void* GetContext(const char* name) override;

private:
  TLoomhost& bridge_;
};

// A web form of the web core, by its window. The embedding panel tells it how to take an
// embedded form object back out.
class TAppForm {
public:
  TAppForm(TLoomhost& bridge, HWND handle) : bridge_(bridge), handle_(handle), handle2_(handle) {}
  ~TAppForm() { Close(); }
  TAppForm(const TAppForm&) = delete;
  TAppForm& operator=(const TAppForm&) = delete;

  HWND Handle() const { return handle_; }
  HWND Handle2() const { return handle2_; }
  void* CurForm() const { return curForm_; }
  // The form object is embedded; `takeOut` hides it, removes its parent and closes it.
  void SetEmbedded(void* form, std::function<void()> takeOut);

  void Show();       // 2039 (1, 1)
  int ShowModal();   // 2039 (2, 2): the modal result
  void SetWidth(int width);    // 2040
  void SetHeight(int height);  // 2040
  // Takes an embedded form out, then asks the main window to release the form (3027). Once.
  void Close();

private:
  TLoomhost& bridge_;
  HWND handle_;
  HWND handle2_;
  void* curForm_ = nullptr;
  std::function<void()> takeOut_;
  bool closed_ = false;
};

// What makes a panel for GetWebControl: the Qt side of the shell provides it.
using TWebControlFactory = std::function<loomhost::IWebCoreControlInf*(void* owner)>;

class TLoomhost final : public loomhost::ILoomhost {
public:
  // The process's bridge, on the program folder.
  static TLoomhost& Instance();
  // A bridge on another folder (tests).
  explicit TLoomhost(std::string programDir);

  // --- IUnknown without counting: the bridge lives as long as the process ------------------
  loomhost::HRESULT QueryInterface(const loomhost::GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }

  // --- the binding step -------------------------------------------------------------------
  // The export's entry point, bound once (TLibraryBinding's errors when it cannot be).
  void* Export(const char* name) { return library_.Export(name); }
  template <class F>
  F* Bind(const char* name) {
    return reinterpret_cast<F*>(Export(name));
  }
  // The remembered library path ("" until the file was found).
  std::string LibraryPath() { return library_.RememberedPath(); }

  // --- bridge operations ------------------------------------------------------------------
  static bool isCefSubProc();
  bool InitWebCore(const std::string& manifest, bool appSetMainForm, bool autoInitApplication);
  HWND InitMainForm(bool needShowMain, void* userContext, loomhost::TProcWebBrowserEventEx handler,
                    const std::string& params);
  void AppRun();
  // After the end: the staged update a page asked for, and its start (see LoomhostExports.h).
  bool UpdateRestart();
  std::unique_ptr<TAppForm> GetWebCoreForm(HWND parent, void* userContext, bool useIE, const std::string& url,
                                           loomhost::TProcWebBrowserEventEx handler,
                                           loomhost::IControlParamsInf* params);
  void ShowForm(HWND form);
  std::string GetControlParamsText(const std::string& cfgType, const std::string& section,
                                   const std::string& key, const std::string& def);
  template <class... Args>
  void Log(const char* format, const Args&... args) {
    TValueList values;
    (values.Add(args), ...);
    WriteLog(format, values.Data(), values.Count());
  }

  // Panels register themselves, so that GetWebID knows them among other components.
  void RegisterWebControl(void* control, loomhost::IWebCoreControlInf* inf);
  void UnregisterWebControl(void* control);
  void SetWebControlFactory(TWebControlFactory factory) { webControlFactory_ = std::move(factory); }
  void SetApplication(void* application) { application_ = application; }

  loomhost::TOnMainBrowserEvent OnMainBrowserEvent() const { return onMainBrowserEvent_; }
  loomhost::TOnAppWakeUp OnAppWakeUp() const { return onAppWakeUp_; }
  TJsCaller& JsCaller() { return jsCaller_; }
  TAppContext& AppContext() { return appContext_; }

  // --- ILoomhost --------------------------------------------------------------------------
  HWND GetMainHandle() override;
  HWND GetMainWebID() override;
  HWND GetWebID(void* webControl) override;
  loomhost::ICallJSInf* CallJS() override { return &jsCaller_; }
  loomhost::IWebCoreControlInf* GetWebControl(void* owner) override;
  int FormShowModal(void* userContext, bool useIE, const char* url, loomhost::TProcWebBrowserEventEx handler,
                    loomhost::IAppContext* context) override;
  bool ExecuteJavaScript(HWND webId, const char* script) override;
  bool ExecuteJavaScript(void* webControl, const char* script) override;
  bool Call(void* webControl, const char* method, const TVarRec* values, int count) override;
  loomhost::IRegAppContext* RegAppContext() override { return &appContext_; }
  const char* PackFunParams(const TVarRec* values, int count) override;
  const char* GetControlParams(const char* cfgType, const char* section, const char* key,
                               const char* def) override;
  bool SetControlParams(const char* cfgType, const char* section, const char* key, const char* value) override;
  loomhost::IControlParamsInf* GetCallerParamInf() override;
  loomhost::IAppContext* GetAppContext() override;
  void WriteLog(const char* format, const TVarRec* values, int count) override;
  bool UpdateApp(const char* entryNames, int installType) override;
  bool UrlRequest(const char* url, int timeoutMs, char** answer) override;
  void* GetApplication() override { return application_; }
  void AppTerminate() override;
  void SetOnMainBrowserEvent(loomhost::TOnMainBrowserEvent hook) override { onMainBrowserEvent_ = hook; }
  void SetOnAppWakeUp(loomhost::TOnAppWakeUp hook) override { onAppWakeUp_ = hook; }

private:
  TLibraryBinding library_;

  TJsCaller jsCaller_{*this};
  TAppContext appContext_{*this};
  std::mutex controlsLock_;
  std::map<void*, loomhost::IWebCoreControlInf*> webControls_;
  TWebControlFactory webControlFactory_;
  void* application_ = nullptr;
  loomhost::TOnMainBrowserEvent onMainBrowserEvent_ = nullptr;
  loomhost::TOnAppWakeUp onAppWakeUp_ = nullptr;
};

// The shell's bridge.
inline TLoomhost& Loomhost() { return TLoomhost::Instance(); }

}  // namespace velmora::shell
