#pragma once
// The exports of Loomhost.so, bound by name. Texts are zero-terminated UTF-8.
#include <cstdint>

#include "LoomhostInterfaces.h"

extern "C" {

// Prepares the web core: reads the manifest (JSON text), sets up Qt and Chromium when
// `appWindow` is not 0 (the caller lets the web core take the application). A call with
// `appSetMainForm` true is the one call of a web-core sub-process and prepares nothing.
bool InitWebCore(velmora::HWND appWindow, bool appSetMainForm, velmora::HINSTANCE module,
                 const char* manifest);
// The main web form on the manifest's main page; hidden until shown with 2039 unless
// `needShowMain`. `params`: a JSON object of form options (as IControlParamsInf), may be empty.
velmora::HWND InitMainForm(bool needShowMain, void* userContext,
                           loomhost::TProcWebBrowserEventEx handler, const char* params);
// Runs the application's event loop until AppTerminate.
void AppRun();
velmora::HWND GetMainHandle();
// A new web form (not shown) with the given options; `url` may be empty or null. `useIE` has no
// meaning here.
velmora::HWND GetWebCoreForm(velmora::HWND parent, void* userContext, bool useIE, const char* url,
                             loomhost::TProcWebBrowserEventEx handler,
                             loomhost::IControlParamsInf* params);
// Shows a web form modally with the options of `context`'s ControlParams; the page's
// Loomhost.close(result, ...values) ends it with that result and adds the values to the
// context's JsCallerParams. Closed by the user: 2.
int FormShowModal(void* userContext, bool useIE, const char* url,
                  loomhost::TProcWebBrowserEventEx handler, loomhost::IAppContext* context);
// `buffer` holds CONTROL_PARAMS_BUFFER bytes; false when the value with its zero does not fit.
bool GetControlParams(const char* cfgType, const char* section, const char* key, const char* def,
                      char* buffer);
bool SetControlParams(const char* cfgType, const char* section, const char* key,
                      const char* value);
// Fresh objects; the caller owns one reference.
loomhost::IAppContext* GetAppContext();
loomhost::IControlParamsInf* GetCallerParamInf();
void WriteLog(const char* text);
bool UpdateApp(const char* entryNames, int installType);
// After the loop, once the shell has ended in order and let go of its instance mutex: when a page
// asked for the staged update (Loomhost.applyUpdate), switches to it as a start would and starts
// the program again with this process's command line. False when no page asked or nothing started.
bool UpdateRestart();
// A GET; on true *answer is the body, allocated with malloc (the caller frees it).
bool UrlRequest(const char* url, int timeoutMs, char** answer);
bool RegContext(const char* name, void* content);
bool UnRegContext(const char* name, void* content);
void* GetContext(const char* name);
// From any thread: calls the function pages registered under `name` with the values of
// `params`; false when no page did.
bool CallRegisterFun(const char* name, loomhost::IJsCallerInf* params);
void AppTerminate();

}  // extern "C"
