#pragma once
// What the shell's core asks of its forms; the Qt side answers it, tests answer it themselves.
#include <functional>
#include <string>

#include "WindowMessages.h"

namespace velmora::shell {

class IShellUi {
public:
  virtual ~IShellUi() = default;
  // The web core has made the application: forms can be made now, the splash first (hidden).
  virtual void ApplicationCreated() = 0;
  // The splash form: shown, closed and released.
  virtual void ShowSplash() = 0;
  virtual bool SplashExists() = 0;
  virtual void CloseSplash() = 0;
  // One call of `onTime` after `ms` milliseconds on the main thread.
  virtual void StartTimer(int ms, std::function<void()> onTime) = 0;
  // Serves what waits for the main thread: window messages and the forms' events.
  virtual void ProcessMessages() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // A modal error box with its caption.
  virtual void ShowErrorBox(const std::string& text, const std::string& /*caption*/) { ShowMessage(text); }
  // The main form's window (and the application window) get the window state of the real form,
  // so that restore, minimise and foreground reach it.
  virtual void AttachMainForm(HWND mainForm) = 0;
  // A second start handed over the token its desktop gave it: the main form comes forward with
  // it where the session asks for one (Wayland's activation protocol).
  virtual void ActivateMainForm(const std::string& /*activationToken*/) {}
};

}  // namespace velmora::shell
