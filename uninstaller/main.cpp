// The uninstall program: it lies in the install folder, and the registry's uninstall entries name
// it. "-s" removes without questions and windows (scripts, the updater).
#include <QApplication>

#include <algorithm>

#include "DesktopApplication.h"
#include "NamedMutex.h"
#include "Paths.h"
#include "QtInstallerBridge.h"
#include "Text.h"
#include "UninstallForm.h"
#include "Uninstaller.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::vector<std::string> args = CommandLineArgs();
  const bool silent = std::any_of(args.begin(), args.end(), [](const std::string& a) { return SameText(Trim(a), "-s"); });
  const std::string program = ProgramPath();
  // One run per installation at a time.
  NamedMutex instance = NamedMutex::Create(NormalizeSeparators(program));
  if (instance.IsOpen() && instance.AlreadyExisted()) return ueCancelled;

  if (silent) return TUninstaller(program, nullptr).Run();

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallChineseTranslations();
  // The product's icon lies beside the program in the install folder.
  SetDesktopIdentity(QStringLiteral("Uninstall"),
                     QString::fromStdString(ExtractFilePath(program) + "Resource/logo.ico"));
  TQtInstallPrompt prompts;
  TUninstaller uninstaller(program, &prompts);
  if (!uninstaller.LoadRecord()) return ueNoRecord;
  if (uninstaller.FinishOnly()) return uninstaller.Remove();
  TfrmUninstall form(uninstaller, prompts);
  form.show();
  QApplication::exec();
  return form.ExitCode();
}
