#include "QtShellUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "DesktopApplication.h"
#include "DesktopEntry.h"
#include "Loomhost.h"
#include "Paths.h"
#include "QtWindowState.h"
#include "TerminationRequest.h"
#include "WebCoreControl.h"
#include "WindowMessages.h"

namespace velmora::shell {

namespace {

constexpr const char* kWindowClass = "Hostela";

// The application as the system restores it: the main form comes back and to the front.
class TApplicationState final : public QtWindowState {
public:
  using QtWindowState::QtWindowState;
  void Restore() override {
    QtWindowState::Restore();
    BringToFront();
  }
};

}  // namespace

void TQtShellUi::ApplicationCreated() {
  InstallChineseTranslations();
  // Started through the client launcher, the shell's windows belong to the launcher's entry in the
  // program menu, which names the shell's class.
  const std::string entry = InstalledDesktopEntryId(ProgramDir(), kWindowClass);
  SetDesktopIdentity(QString::fromLatin1(kWindowClass), QString::fromStdString(ProgramDir()) + "Resource/logo.ico",
                     QString::fromStdString(entry));
  Loomhost().Log("桌面标识：窗口类%s，应用ID %s", kWindowClass, QGuiApplication::desktopFileName().toStdString());
  auto* endRequest = new QSocketNotifier(TerminationRequestDescriptor(), QSocketNotifier::Read, qApp);
  QObject::connect(endRequest, &QSocketNotifier::activated, [endRequest] {
    endRequest->setEnabled(false);
    // A box of the start (the damaged installation's) goes as if the user closed it; its path
    // then ends the process.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isModal() && window->isVisible()) window->close();
    Loomhost().AppTerminate();
  });
  ProvideQtFace();
  splash_ = new TfrmSplashFrm(QString::fromStdString(ProgramDir()));
}

void TQtShellUi::ShowSplash() {
  if (splash_) splash_->ShowCentred();
}

bool TQtShellUi::SplashExists() { return !splash_.isNull(); }

void TQtShellUi::CloseSplash() {
  if (splash_) splash_->close();  // deletes itself
  splash_ = nullptr;
}

void TQtShellUi::StartTimer(int ms, std::function<void()> onTime) { QTimer::singleShot(ms, qApp, std::move(onTime)); }

void TQtShellUi::ProcessMessages() {
  velmora::ProcessMessages();
  if (qApp) QCoreApplication::processEvents();
}

void TQtShellUi::ShowMessage(const std::string& text) {
  QMessageBox::information(nullptr, QApplication::applicationName(), QString::fromStdString(text));
}

void TQtShellUi::ShowErrorBox(const std::string& text, const std::string& caption) {
  QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

void TQtShellUi::AttachMainForm(HWND mainForm) {
  auto* form = reinterpret_cast<QWidget*>(SendMessage(mainForm, loomhost::LM_FORMOBJECT, 0, 0));
  if (!form) return;
  mainForm_ = std::make_shared<QtWindowState>(form);
  SetWindowState(mainForm, mainForm_);
  SetWindowState(ApplicationWindow(), std::make_shared<TApplicationState>(form));
}

void TQtShellUi::ActivateMainForm(const std::string& activationToken) {
  if (mainForm_) mainForm_->Activate(activationToken);
}

}  // namespace velmora::shell
