#pragma once
// Bringing a window forward in a Wayland session. Only the compositor moves the focus there, and
// only through its activation protocol (xdg-activation-v1) with a token it handed out: to the
// desktop that started a program (XDG_ACTIVATION_TOKEN), which a second start passes on.
#include <string>

class QWindow;

namespace velmora {

enum class WaylandActivation {
  NotWayland,  // another platform: raising and activating is up to the program
  Requested,   // the compositor was asked with the token; it still decides
  NoToken,     // the protocol is there, but nobody handed over a token
  NoProtocol,  // the compositor offers no activation protocol
  NoSurface,   // the window is not mapped
};

// Whether the compositor of this Wayland session offers the activation protocol (asked once).
bool WaylandActivationOffered();

// Asks the compositor to activate `window` (shown) with `token`, and says in the log what came of it.
WaylandActivation RequestWaylandActivation(QWindow* window, const std::string& token);

}  // namespace velmora
