// Instoria, the installer: one program file that carries everything it installs.
#include <QApplication>
#include <QSocketNotifier>

#include <cstdlib>

#include "DesktopApplication.h"
#include "HttpClientImpl.h"
#include "InstallUtils.h"
#include "InstallerStart.h"
#include "MainForm.h"
#include "Paths.h"
#include "QtInstallerBridge.h"
#include "StarterProgram.h"
#include "TerminationRequest.h"
#include "f_Debuglog.h"
#include "f_UninstallCfg.h"

int main(int argc, char** argv) {
  // Started by the start-up part (InstoriaStart) from the working folder: the file the user
  // started is the program's file.
  const velmora::StarterHandOver starter = velmora::AdoptStarterProgram();
  velmora::ProcessDebugLog();
  velmora::InitHttpClientUnit(velmora::hfInstaller);
  // Without a display the window still runs, on Qt's offscreen screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmora::InstallChineseTranslations();
  velmora::SetDesktopIdentity(QStringLiteral("Instoria"), {});
  // Asked to end by the session: every window closes (boxes first) and the program ends as when
  // its window is closed, removing its working folder.
  bool ending = false;
  QSocketNotifier endRequest(velmora::TerminationRequestDescriptor(), QSocketNotifier::Read);
  QObject::connect(&endRequest, &QSocketNotifier::activated, [&] {
    ending = true;
    QApplication::closeAllWindows();
    QApplication::quit();
  });
  velmora::TQtInstallPrompt prompts;
  velmora::TQtWindowThread windowThread;

  velmora::TInstallerStart start(velmora::ProgramPath(), velmora::CommandLineArgs(), prompts,
                                 starter.workDir);
  const int code = start.Run([&](velmora::TInstallerStart& s) {
    // The manager lives until the process ends; its worker may still be held when it does.
    velmora::SetDesktopIdentity(QStringLiteral("Instoria"),
                                QString::fromStdString(s.WorkDir()) + "images/finish_logo.png");
    auto* mgr = new velmora::TInstallMgr(windowThread, prompts, velmora::UninstallCfg(), s.WorkDir());
    velmora::TfrmInstall form(*mgr, velmora::UninstallCfg(), prompts, s.AutoInstall());
    if (ending) return;
    form.show();
    QApplication::exec();
  });
  // The end does not wait for a worker that may still be held by a question.
  std::_Exit(code);
}
