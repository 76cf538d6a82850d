// Instoria, the installer: one program file that carries everything it installs.
#include <cstdio>
#include <cstdlib>

#include "InstallerStart.h"
#include "Paths.h"
#include "f_Debuglog.h"

namespace {

// Until the install window exists the installer runs without one: its boxes are written to
// standard output and its questions are answered no, which installs nothing.
class TConsolePrompt : public velmora::IInstallPrompt {
public:
  void ShowError(const std::string& text) override { std::printf("安装: %s\n", text.c_str()); }
  bool AskYesNo(const std::string& text) override {
    std::printf("安装: %s\n", text.c_str());
    return false;
  }
};

}  // namespace

int main() {
  velmora::ProcessDebugLog();
  TConsolePrompt prompt;
  velmora::TInstallerStart start(velmora::ProgramPath(), velmora::CommandLineArgs(), prompt);
  const int code = start.Run([](velmora::TInstallerStart&) {});
  std::fflush(stdout);
  // The end does not wait for a worker that may still be held by a question.
  std::_Exit(code);
}
