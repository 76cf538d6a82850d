#pragma once
// The context window's messages, the answers of the log-in hand-over and the requests of the
// registered shell message: every number the context window speaks, in one place.
#include <cstddef>
#include <cstdint>

#include "WindowMessages.h"

namespace velmora::shell {

// Messages of the context window.
inline constexpr UINT CM_FOCUS = 1124;
inline constexpr UINT CM_INITMSGCENTER = 1125;
inline constexpr UINT CM_OPENLOGIN = 2025;
inline constexpr UINT CM_ANSWERTASK = 2026;
inline constexpr UINT CM_UPDATELOGINUSER = 2027;
// Posted back to whoever asked for the context window.
inline constexpr UINT CM_CONTEXTWINDOW = 3025;

// Answers of the log-in hand-over.
inline constexpr LRESULT HANDOVER_DONE = 100;
inline constexpr LRESULT HANDOVER_UNREAD = 201;
inline constexpr LRESULT HANDOVER_NOT_JSON = 202;
inline constexpr LRESULT HANDOVER_NO_TOKEN = 203;
inline constexpr LRESULT HANDOVER_NO_LOGININFO = 204;
inline constexpr LRESULT HANDOVER_NO_ACCOUNT = 205;
inline constexpr LRESULT HANDOVER_REFUSED = 206;

// Requests of the registered shell message (wParam).
inline constexpr WPARAM SM_RESTORED = 1;
inline constexpr WPARAM SM_RESTORE = 2;
inline constexpr WPARAM SM_DISCOVER = 3;
inline constexpr WPARAM SM_SHOWHELP = 4;

// Copy-data (dwData) to the first instance's application window: a second start's desktop
// activation token, so that the first may come forward where the compositor asks for one.
inline constexpr std::uintptr_t CD_ACTIVATIONTOKEN = 0x564C4154;  // "VLAT"
// The longest token taken; compositors hand out far shorter ones.
inline constexpr std::size_t kMaxActivationToken = 4096;

}  // namespace velmora::shell
