// Hostela, the shell: the bureau's pages in the web core, with the shell's native actions.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "ActionDescription.h"
#include "AsyGetMessage.h"
#include "DebugOutput.h"
#include "HostelaRun.h"
#include "QtShellUi.h"
#include "ShellActions.h"
#include "ShellValues.h"
#include "Paths.h"
#include "TkvqContext.h"

using namespace velmora::shell;

namespace {

// The registry for page authors, with no window and no web core.
int DescribeActionsToOutput() {
  std::vector<TPageName> names = TAsyGetMessage::PageFunctions();
  for (auto& name : TTkvqContext::PageNames()) names.push_back(std::move(name));
  const std::string manifest = velmora::ProgramDir() + "MainFest.cfg";
  std::cout << DescribeActions(velmora::FileExists(manifest) ? velmora::ReadFileBytes(manifest) : "", names) << "\n";
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterShellActions();
  if (argc == 2 && std::string_view(argv[1]) == "--describe-actions") return DescribeActionsToOutput();
  int code = -1;
  try {
    TQtShellUi ui;
    THostelaRun* run = nullptr;
    THostelaRun hostela(ui, ProgramShellUnits(ui, [&run] { run->HandOverWait(); }));
    run = &hostela;
    code = hostela.Run();
  } catch (const std::exception& e) {
    // Without its web core (or its manifest) the shell cannot run.
    velmora::OutputDebugString(std::string("Hostela: ") + e.what());
  }
  std::fflush(nullptr);
  // Chromium's helpers and the web core stay until the process goes; nothing more to tear down.
  std::_Exit(code);
}
