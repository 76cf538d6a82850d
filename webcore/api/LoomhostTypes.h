#pragma once
// Numbers and base types that the shell, the web core and extension modules share: interface
// identifiers, window messages, page-event types and the type codes of call values.
#include <cstdint>

#include "ComBase.h"
#include "WindowMessages.h"

namespace loomhost {

using velmora::HWND;

// The interface base every side shares.
using velmora::com::GUID;
using velmora::com::HRESULT;
using velmora::com::S_OK;
using velmora::com::E_NOINTERFACE;

// --- window messages of the web core's windows ----------------------------------------------
// Texts travel as pointers to zero-terminated UTF-8 text, so these messages are taken only from
// the own process.

inline constexpr velmora::UINT LM_RUNSCRIPT = 2025;    // to a web view: wParam script, lParam 1
inline constexpr velmora::UINT LM_ANSWERCALL = 2029;   // to a web view: wParam callback number,
                                                        // lParam answer text
inline constexpr velmora::UINT LM_FOCUS = 2037;        // posted to a web form: 1, panel window
inline constexpr velmora::UINT LM_WEBID = 2038;        // wParam 1, lParam panel window or 0
inline constexpr velmora::UINT LM_SHOW = 2039;         // wParam 1 show / 2 modal
inline constexpr velmora::UINT LM_RESIZE = 2040;       // wParam width or 0, lParam 0 or height
inline constexpr velmora::UINT LM_RELEASEFORM = 3027;  // to the main window: lParam form window
inline constexpr velmora::UINT LM_NAVIGATE = 3030;     // to a web form: wParam URL, lParam 10
inline constexpr velmora::UINT LM_FORMOBJECT = 6030;   // to a web form: answers its QWidget*
// A panel embedding a form posts this to itself: wParam 1 focus the first control, 2 raise the
// window, 3 focus the window in lParam; other values start over at 2.
inline constexpr velmora::UINT LM_PANELFOCUS = 1124;

// The answer of 2025, 2029 and 3030 when done.
inline constexpr velmora::LRESULT LM_DONE = 100;

// The page API's requests, as the injected script sends them (it is handed these names).
inline constexpr const char* REQUEST_CALL = "call";
inline constexpr const char* REQUEST_CALLASYNC = "callAsync";
inline constexpr const char* REQUEST_NOTIFY = "notify";
inline constexpr const char* REQUEST_QUERY = "query";
inline constexpr const char* REQUEST_UPDATESTATUS = "updateStatus";
inline constexpr const char* REQUEST_APPLYUPDATE = "applyUpdate";
inline constexpr const char* REQUEST_REGISTER = "register";
inline constexpr const char* REQUEST_CLOSE = "close";
inline constexpr const char* REQUEST_DOWNLOAD = "download";  // a save without a question
// Sent by the page's own window.open and by its links to another window just before they open
// one: the pop-up event belongs to a window a trusted frame asked for, and only the script of a
// trusted page's main frame sends this.
inline constexpr const char* REQUEST_OPENING = "opening";
// The page takes a large callAsync answer it was told of as data rather than as script source.
inline constexpr const char* REQUEST_TAKEANSWER = "takeAnswer";
// Every kind above: the list the injected script is handed.
inline constexpr const char* REQUEST_KINDS[] = {REQUEST_CALL,      REQUEST_CALLASYNC, REQUEST_NOTIFY,  REQUEST_QUERY,
                                                REQUEST_UPDATESTATUS, REQUEST_APPLYUPDATE, REQUEST_REGISTER,
                                                REQUEST_CLOSE,     REQUEST_DOWNLOAD,  REQUEST_OPENING, REQUEST_TAKEANSWER};

// The window class of the web core's forms (the main form, pop-ups and embedded ones).
inline constexpr const char* FORM_WINDOW_CLASS = "TfrmWebCore";

// --- page events -------------------------------------------------------------------------------

inline constexpr int EVENT_CALL = 1;      // Loomhost.call / callAsync: name = the called name
inline constexpr int EVENT_POPUP = 2;     // a page opens a window; "URL", "Width", "Height",
                                          // "HideHeadBar" in ControlParams may be changed
inline constexpr int EVENT_READY = 3;     // a page has loaded; name = its URL
inline constexpr int EVENT_NOTIFY = 9;    // Loomhost.notify
inline constexpr int EVENT_QUERY = 10;    // Loomhost.query, answered with SetRetValue

// --- type codes of call values -------------------------------------------------------------

inline constexpr int PARAM_INTEGER = 0;
inline constexpr int PARAM_BOOLEAN = 1;
inline constexpr int PARAM_FLOAT = 3;
inline constexpr int PARAM_TEXT = 4;

// The size of the buffer that GetControlParams fills.
inline constexpr std::uint32_t CONTROL_PARAMS_BUFFER = 5242880;

}  // namespace loomhost
