#pragma once
// What the installer puts to the user. The install window answers with message boxes captioned
// "安装"; tests answer from a script.
#include <string>

namespace velmora {

class IInstallPrompt {
public:
  virtual ~IInstallPrompt() = default;
  // An error box.
  virtual void ShowError(const std::string& text) = 0;
  // A question with yes and no; true for yes.
  virtual bool AskYesNo(const std::string& text) = 0;
};

}  // namespace velmora
