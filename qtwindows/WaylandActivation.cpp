/*
 * Finds the compositor's activation global once per process and uses it to ask for a window to be
 * brought forward. QtDisplay takes the connection Qt already holds. Activation binds the global
 * through a private event queue. RequestWaylandActivation checks its inputs in a fixed order:
 * session, protocol, token, then surface. The first check that fails decides the result. Only when
 * all pass does it send the request and flush it. Every outcome is written to the debug log, but
 * the missing-protocol case is logged only once.
 */
#include "WaylandActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>

#include "DebugOutput.h"
#include "DesktopApplication.h"
#include "xdg-activation-v1-client-protocol.h"

namespace velmora {

namespace {

// Null when Qt has no platform native interface; the resource lookup itself can also yield null,
// which Activation checks before using it.
wl_display* QtDisplay() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

// The compositor's activation global, bound on a queue of our own so that Qt's events are left
// to Qt; null when the compositor has none. Bound once for the process, on the GUI thread.
xdg_activation_v1* Activation() {
  // A function-local static is initialised once, even with several threads. Its result, null
  // included, is kept, so a compositor without the protocol is never asked again.
  static xdg_activation_v1* const activation = []() -> xdg_activation_v1* {
    wl_display* display = QtDisplay();
    if (!display) return nullptr;
    // The wrapper sends requests on the display, but the objects they create, here the registry,
    // deliver their events to the private queue. Only the roundtrip below dispatches that queue,
    // and Qt's own dispatching never does.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    xdg_activation_v1* found = nullptr;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
          // `data` is &found. The !*bound check keeps only the first matching global if the
          // compositor announces more than one, and it is bound at version 1.
          auto** bound = static_cast<xdg_activation_v1**>(data);
          if (!*bound && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            *bound = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &found);
    // Blocks until the compositor has answered every request sent so far, so all globals have been
    // announced and the listener has filled `found` by the time this returns.
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    // The bound global sends no events, so it may outlive its queue.
    if (found) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(found), nullptr);
    // Runs only after `found` has been moved to the default queue, so no live proxy still points
    // at the destroyed queue.
    wl_event_queue_destroy(queue);
    return found;
  }();
  return activation;
}

}  // namespace

// Short-circuits: outside Wayland the registry is never touched.
bool WaylandActivationOffered() { return IsWaylandSession() && Activation() != nullptr; }

WaylandActivation RequestWaylandActivation(QWindow* window, const std::string& token) {
  if (!IsWaylandSession()) return WaylandActivation::NotWayland;
  xdg_activation_v1* activation = Activation();
  if (!activation) {
    // A property of the session: said once.
    static const bool said = [] {
      OutputDebugString("the Wayland compositor offers no activation protocol (xdg-activation-v1): windows "
                        "cannot be brought forward, they only ask for attention");
      return true;
    }();
    (void)said;
    return WaylandActivation::NoProtocol;
  }
  // Unlike the missing protocol, a missing token is logged on every call, since each call brings
  // its own token.
  if (token.empty()) {
    OutputDebugString("no activation token was handed over: the Wayland compositor may only mark the window "
                      "as asking for attention");
    return WaylandActivation::NoToken;
  }
  // A null window skips the lookup. A window that has no surface yet yields null and ends in
  // NoSurface.
  auto* surface = window ? static_cast<wl_surface*>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
                               "surface", window))
                         : nullptr;
  if (!surface) {
    OutputDebugString("the window to bring forward has no Wayland surface");
    return WaylandActivation::NoSurface;
  }
  xdg_activation_v1_activate(activation, token.c_str(), surface);
  // The activate request is only buffered by libwayland; flushing sends it now rather than
  // whenever Qt next flushes the connection.
  wl_display_flush(QtDisplay());
  OutputDebugString("the Wayland compositor was asked to activate the window with the handed-over token");
  return WaylandActivation::Requested;
}

}  // namespace velmora
