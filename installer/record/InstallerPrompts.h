#pragma once
// The installer's core asks the user and reaches the window thread only through these
// interfaces; the window supplies them with Qt, tests with scripts.
#include <functional>
#include <string>

namespace velmora {

class IInstallerPrompts {
public:
  virtual ~IInstallerPrompts() = default;
  // A question box with yes and no buttons and the question icon, owned by the install window.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // A question box without an owner window, with retry and cancel buttons and the question icon;
  // true for retry.
  virtual bool AskRetryCancel(const std::string& text, const std::string& caption) = 0;
  // A message box with the error icon.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};

class IWindowThread {
public:
  virtual ~IWindowThread() = default;
  // Runs `work` on the window thread and returns once it has run there.
  virtual void Send(const std::function<void()>& work) = 0;
  // Queues `work` to the window thread and returns at once.
  virtual void Post(std::function<void()> work) = 0;
};

}  // namespace velmora
