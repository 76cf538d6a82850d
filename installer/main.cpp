// Instoria, the installer: one program file that carries everything it installs.
#include <cstdio>
#include <cstdlib>

#include "HttpClientImpl.h"
#include "InstallerStart.h"
#include "Paths.h"
#include "f_Debuglog.h"

namespace {

// Until the install window exists the installer runs without one: its boxes are written to
// standard output and its questions are answered no, which installs nothing.
class TConsolePrompts : public velmora::IInstallerPrompts {
public:
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    return Show(text, caption);
  }
  bool AskRetryCancel(const std::string& text, const std::string& caption) override {
    return Show(text, caption);
  }
  void ShowError(const std::string& text, const std::string& caption) override {
    Show(text, caption);
  }

private:
  static bool Show(const std::string& text, const std::string& caption) {
    std::printf("%s: %s\n", caption.c_str(), text.c_str());
    return false;
  }
};

}  // namespace

int main() {
  velmora::ProcessDebugLog();
  velmora::InitHttpClientUnit(velmora::hfInstaller);
  TConsolePrompts prompts;
  velmora::TInstallerStart start(velmora::ProgramPath(), velmora::CommandLineArgs(), prompts);
  const int code = start.Run([](velmora::TInstallerStart&) {});
  std::fflush(stdout);
  // The end does not wait for a worker that may still be held by a question.
  std::_Exit(code);
}
