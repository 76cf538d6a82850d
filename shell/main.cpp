// Hostela, the shell: the bureau's pages in the web core, with the shell's native actions.
#include <cstdio>
#include <cstdlib>

#include "AccountSvr.h"
#include "AppMainCoreCls.h"
#include "ActionRegistry.h"
#include "DebugOutput.h"
#include "HostelaRun.h"
#include "MessageCenter.h"
#include "QtShellUi.h"
#include "ShellValues.h"
#include "Sys.h"

using namespace velmora::shell;

int main() {
  int code = -1;
  try {
    RegisterActionClasses({&TAccountSvr::Class(), &TMessageCenter::Class(), &TSys::Class()});
    RegisterActionClasses({&TAppMainCoreCls::Class()});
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
