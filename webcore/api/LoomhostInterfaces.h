#pragma once
// The interfaces that cross between the shell, the web core and extension modules. COM-style:
// QueryInterface, AddRef and Release first, then the operations in their published order; no
// virtual destructor (an object goes with its last Release). Texts are zero-terminated UTF-8. A
// text an object answers stays valid until that object changes or is released.
#include <cstdint>

#include "LoomhostTypes.h"
#include "VarRec.h"

namespace loomhost {

using velmora::com::IUnknown;
using velmora::com::IID_IUnknown;

// --- the web core's interfaces -------------------------------------------------------------

// Named values that go with a call or a form: the pop-up event's "URL", "Width", "Height",
// "HideHeadBar"; a form's size and options. Keys compare without regard to ASCII case.
inline constexpr GUID IID_IControlParamsInf = {
    0x60FDC766, 0x3A8B, 0x4099, {0x81, 0x52, 0x8E, 0xE6, 0x74, 0xFA, 0x7A, 0x48}};
class IControlParamsInf : public IUnknown {
public:
  virtual void SetValue(const char* key, const char* value) = 0;
  virtual void SetValue(const char* key, int value) = 0;
  virtual void SetValue(const char* key, bool value) = 0;
  // "" when the key is absent; integers as decimal text, booleans as "true"/"false".
  virtual const char* GetValue(const char* key) = 0;
  virtual int Count() = 0;
  // The web core's own operations.
  virtual bool Exists(const char* key) = 0;
  // The value read as a whole number, or `def` when absent or not one.
  virtual int GetInt(const char* key, int def) = 0;
  // "true" or "1" (any case) is true, "false" or "0" false, anything else `def`.
  virtual bool GetBool(const char* key, bool def) = 0;
  virtual const char* KeyAt(int index) = 0;    // "" outside 0 .. Count-1
  virtual const char* ValueAt(int index) = 0;  // "" outside 0 .. Count-1
  virtual bool Remove(const char* key) = 0;
  virtual void Clear() = 0;
  // All values as one JSON object (texts as strings, integers as numbers, booleans as such).
  virtual const char* AsJson() = 0;
  // Adds the members of a JSON object text; false (and nothing added) when it is not one.
  virtual bool AddJson(const char* json) = 0;
  virtual void Assign(IControlParamsInf* source) = 0;
};

// The values of one page call and its answer. Values carry the type codes PARAM_*.
inline constexpr GUID IID_IJsCallerInf = {
    0xF856069E, 0xF7FE, 0x4010, {0x8A, 0x38, 0x3E, 0x79, 0x02, 0xD0, 0x6A, 0xC8}};
class IJsCallerInf : public IUnknown {
public:
  virtual void AddParam(int type, const char* value) = 0;
  virtual void AddParam(int type, int value) = 0;
  virtual void AddParam(int type, double value) = 0;
  virtual void AddParam(int type, bool value) = 0;
  // {"paramTypes":[...],"paramValues":[...]}
  virtual const char* ParamsText() = 0;
  virtual int ParamCount() = 0;
  virtual const char* ParamAsText(int index) = 0;  // "" outside 0 .. ParamCount-1
  virtual std::int64_t ParamAsInt(int index, std::int64_t def) = 0;
  virtual void SetRetValue(const char* value) = 0;
  virtual const char* RetValue() = 0;
  // The web core's own operations.
  virtual int ParamType(int index) = 0;  // -1 outside 0 .. ParamCount-1
  virtual double ParamAsFloat(int index, double def) = 0;
  virtual bool ParamAsBool(int index, bool def) = 0;
  virtual bool HasRetValue() = 0;  // SetRetValue was called
  virtual void ClearParams() = 0;
  // Replaces the values with those of a ParamsText; false (and nothing changed) when the text is
  // not one.
  virtual bool SetParamsText(const char* json) = 0;
  // Each value as a JavaScript literal, separated by ",": the argument list of a page call.
  virtual const char* ParamsAsScript() = 0;
  virtual void Assign(IJsCallerInf* source) = 0;
  virtual const char* FunName() = 0;
  virtual void SetFunName(const char* name) = 0;
};

// One page call (or a call no page started): who called and with what.
inline constexpr GUID IID_IAppContext = {
    0x77BDC84C, 0x5B83, 0x4844, {0x9E, 0x98, 0xA7, 0xF8, 0xA4, 0xFB, 0xCE, 0xA5}};
class IAppContext : public IUnknown {
public:
  // 0 for a synchronous call, else the number under which the page awaits its answer (2029).
  virtual int CallerNo() = 0;
  // The calling page's web view; 0 when no page called.
  virtual HWND WebID() = 0;
  // The context keeps these; they live at least as long as the context.
  virtual IControlParamsInf* ControlParams() = 0;
  virtual IJsCallerInf* JsCallerParams() = 0;
  // The web core's own operations.
  virtual int EventType() = 0;
  virtual const char* EventName() = 0;
  virtual HWND FormHandle() = 0;           // the form of the calling page; 0 when none
  virtual const char* PageUrl() = 0;       // the calling page's address; "" when none
  virtual void* UserContext() = 0;         // the userContext of that form
};

// --- page-event handlers ----------------------------------------------------------------------

// A page event of a form: sender is the form's QWidget*; the handler may keep the context
// (AddRef) beyond the call, for instance to answer it from a worker.
using TProcWebBrowserEventEx = void (*)(void* sender, void* userContext, int eventType,
                                        const char* eventName, IAppContext* context);
// The hook that sees every main-form event first; it sets *handled when it took the request.
using TOnMainBrowserEvent = void (*)(void* sender, void* userContext, int eventType,
                                     const char* eventName, IAppContext* context, bool* handled);
// The hook that may take over a restore request.
using TOnAppWakeUp = bool (*)(int messageId, HWND callerHD, int flag, HWND mainHD);

// --- open value lists ------------------------------------------------------------------------

using velmora::TVarRec;
using velmora::TVarType;
using enum velmora::TVarType;
// A page call's values carry the open list's kinds.
static_assert(PARAM_INTEGER == vtInteger && PARAM_BOOLEAN == vtBoolean && PARAM_FLOAT == vtExtended &&
              PARAM_TEXT == vtString);

// --- the shell's interfaces (declared here for extension modules) ------------------------------

class ICallerParam;

inline constexpr GUID IID_ICallJSInf = {
    0xBEF5CDEB, 0xB8C4, 0x4F19, {0xBA, 0xB3, 0x06, 0x84, 0xE4, 0x33, 0xFA, 0x2B}};
class ICallJSInf : public IUnknown {
public:
  virtual bool CallJsFunction(HWND webId, int callerNo, const TVarRec* values, int count) = 0;
  virtual bool CallJsFunction(HWND webId, int callerNo, const char* retParamData) = 0;
  virtual bool CallJsFunction(ICallerParam* callerParam, const TVarRec* values, int count) = 0;
  virtual bool CallJsFunction(IAppContext* callerParam, const TVarRec* values, int count) = 0;
  virtual ICallerParam* getCallerParams(const char* params) = 0;
  virtual bool CallRegisterFun(const char* funName, const TVarRec* values, int count) = 0;
  virtual void TranParamToJsCallerInf(const TVarRec* values, int count, IJsCallerInf* params) = 0;
};

inline constexpr GUID IID_ICallerParam = {
    0x74E8915D, 0xEC56, 0x4E33, {0x8D, 0xA3, 0x53, 0x90, 0xBC, 0xA1, 0xA4, 0x46}};
class ICallerParam : public IUnknown {
public:
  virtual const char* FunName() = 0;
  virtual HWND WebID() = 0;
  virtual int CallerID() = 0;
  virtual int Count() = 0;
  virtual int ParamType(int index) = 0;
  virtual const char* ParamValue(int index) = 0;
};

inline constexpr GUID IID_IRegAppContext = {
    0xC0ED6B45, 0xCA50, 0x4C94, {0x96, 0xB6, 0x4E, 0x53, 0x01, 0xBA, 0x15, 0xE2}};
class IRegAppContext : public IUnknown {
public:
  virtual bool RegContext(const char* name, void* content) = 0;
  virtual bool UnRegContext(const char* name, void* content) = 0;
  virtual void* GetContext(const char* name) = 0;
};

inline constexpr GUID IID_IWebCoreControlInf = {
    0x7A0B0268, 0xEC38, 0x4B3C, {0xB2, 0x08, 0xE7, 0x39, 0x25, 0xA9, 0xC8, 0x72}};
class IWebCoreControlInf : public IUnknown {
public:
  virtual void* Instance() = 0;
  virtual HWND GetWebID() = 0;
  virtual const char* GetsUrl() = 0;
  virtual TProcWebBrowserEventEx OnWebBrowserEvent() = 0;
  virtual void SetOnWebBrowserEvent(TProcWebBrowserEventEx handler) = 0;
  virtual void SetsUrl(const char* url) = 0;
  virtual bool ExecuteJavaScript(HWND webId, const char* script) = 0;
};

// The bridge as extension modules receive it.
inline constexpr GUID IID_ILoomhost = {
    0xA7E85B39, 0x2C7A, 0x4E57, {0x91, 0x09, 0xA7, 0xBF, 0xBD, 0x88, 0xB3, 0x9C}};
class ILoomhost : public IUnknown {
public:
  virtual HWND GetMainHandle() = 0;
  virtual HWND GetMainWebID() = 0;
  virtual HWND GetWebID(void* webControl) = 0;
  virtual ICallJSInf* CallJS() = 0;
  virtual IWebCoreControlInf* GetWebControl(void* owner) = 0;
  virtual int FormShowModal(void* userContext, bool useIE, const char* url,
                            TProcWebBrowserEventEx handler, IAppContext* context) = 0;
  virtual bool ExecuteJavaScript(HWND webId, const char* script) = 0;
  virtual bool ExecuteJavaScript(void* webControl, const char* script) = 0;
  virtual bool Call(void* webControl, const char* method, const TVarRec* values, int count) = 0;
  virtual IRegAppContext* RegAppContext() = 0;
  virtual const char* PackFunParams(const TVarRec* values, int count) = 0;
  virtual const char* GetControlParams(const char* cfgType, const char* section, const char* key,
                                       const char* def) = 0;
  virtual bool SetControlParams(const char* cfgType, const char* section, const char* key,
                                const char* value) = 0;
  virtual IControlParamsInf* GetCallerParamInf() = 0;
  virtual IAppContext* GetAppContext() = 0;
  virtual void WriteLog(const char* format, const TVarRec* values, int count) = 0;
  virtual bool UpdateApp(const char* entryNames, int installType) = 0;
  virtual bool UrlRequest(const char* url, int timeoutMs, char** answer) = 0;
  virtual void* GetApplication() = 0;
  virtual void AppTerminate() = 0;
  virtual void SetOnMainBrowserEvent(TOnMainBrowserEvent hook) = 0;
  virtual void SetOnAppWakeUp(TOnAppWakeUp hook) = 0;
};

}  // namespace loomhost
