// The shell's face in a Wayland session, in a process of its own so that it has ended before the
// test ends the compositor:
//   wayland_desktop_probe <folder>
// shows the splash of a program folder without pictures (the built-in one), writes
// <folder>splash.ready once it is laid out at the compositor's size and waits (at most 10 s) for <folder>splash.taken,
// the test's screenshot; then asks the compositor to activate a shown window with a token.
// Prints "name=value" lines, the log lines (standard error) among them. Every wait is bounded.
#include <QApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "DesktopApplication.h"
#include "Paths.h"
#include "QtWindowState.h"
#include "SplashFrm.h"
#include "WaylandActivation.h"

namespace {

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool Exposed(QWidget* widget) { return widget->windowHandle() && widget->windowHandle()->isExposed(); }

const char* Outcome(velmora::WaylandActivation outcome) {
  switch (outcome) {
    case velmora::WaylandActivation::NotWayland: return "not-wayland";
    case velmora::WaylandActivation::Requested: return "requested";
    case velmora::WaylandActivation::NoToken: return "no-token";
    case velmora::WaylandActivation::NoProtocol: return "no-protocol";
    case velmora::WaylandActivation::NoSurface: return "no-surface";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  dup2(STDOUT_FILENO, STDERR_FILENO);  // the log lines among the answers
  setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string folder = velmora::IncludeTrailingPathDelimiter(argv[1]);
  QApplication app(argc, argv);
  std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));

  auto* splash = new velmora::shell::TfrmSplashFrm(QString::fromStdString(folder + "prog/"));
  splash->ShowCentred();
  // Shown, and laid out at the size the compositor gave it: the picture (the window's mask) in the
  // middle of a window bigger than it. Where it lands on the screen is the test's to see.
  const bool shown = WaitUntil([&] {
    const QRect picture = splash->mask().boundingRect();
    return Exposed(splash) && splash->isMaximized() && !picture.isEmpty() && splash->width() > picture.width() &&
           (picture.center() - splash->rect().center()).manhattanLength() <= 2;
  });
  std::printf("splash=%s\n", shown ? "shown" : "hidden");
  velmora::WriteFileBytes(folder + "splash.ready", "");
  WaitUntil([&] { return velmora::FileExists(folder + "splash.taken"); });
  splash->close();

  QWidget form;
  form.resize(300, 200);
  form.show();
  WaitUntil([&] { return Exposed(&form); });
  std::printf("offered=%d\n", velmora::WaylandActivationOffered() ? 1 : 0);
  std::printf("activation=%s\n", Outcome(velmora::RequestWaylandActivation(form.windowHandle(), "probe-token")));
  velmora::QtWindowState(&form).Activate("probe-token");
  return 0;
}
