#include "WestonSession.h"

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Paths.h"
#include "Processes.h"
#include "Sandbox.h"

namespace velmora::testing {

namespace {

constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kScreenshooter = "/usr/bin/weston-screenshooter";
constexpr const char* kSocket = "wayland-test";

}  // namespace

bool WestonSession::Installed() { return FileExists(kWeston) && FileExists(kScreenshooter); }

WestonSession::WestonSession(const std::string& logFile) {
  char folder[] = "/tmp/velmora-weston-XXXXXX";
  if (!mkdtemp(folder)) return;
  runtime_ = IncludeTrailingPathDelimiter(folder);
  // No fading or zooming: a screenshot shows a window as it is drawn.
  WriteFileBytes(runtime_ + "weston.ini",
                 "[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n");
  // weston takes its runtime folder from the environment it is started with.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", folder, 1);
  pid_ = StartProgram(kWeston, JoinCommandLine({kWeston, "--backend=headless-backend.so", "--use-pixman", "--debug",
                                                std::string("--socket=") + kSocket, "--idle-time=0", "--config=" + runtime_ + "weston.ini",
                                                "--width=1024", "--height=768", "--log=" + logFile}))
             .pid;
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ != 0 && !(socketReady_ = FileExists(runtime_ + kSocket)) && std::chrono::steady_clock::now() < end)
    if (WaitForProcess(pid_, std::chrono::milliseconds(20)) == WaitResult::Ended) break;
}

WestonSession::~WestonSession() {
  // Asked to end, weston ends its own clients too.
  if (pid_ != 0 &&
      (kill(pid_, SIGTERM) != 0 || WaitForProcess(pid_, std::chrono::seconds(10)) != WaitResult::Ended)) {
    EndProcess(pid_);
    WaitForProcess(pid_, std::chrono::seconds(10));
  }
  if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
}

std::vector<std::string> WestonSession::Environment() const {
  // A socket named by its full path is found whatever the client's runtime folder.
  return {"WAYLAND_DISPLAY=" + runtime_ + kSocket, "QT_QPA_PLATFORM=wayland", "DISPLAY="};
}

bool TakeWestonScreenshot(const WestonSession& session, const std::string& file) {
  // The tool writes "wayland-screenshot-<time>.png" into its working folder: one of its own.
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(file).parent_path() / "screenshooter";
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  const int code = RunProgram(kScreenshooter, {}, nullptr, session.Environment());
  fs::current_path(previous);
  bool taken = false;
  for (const auto& entry : fs::directory_iterator(folder))
    if (code == 0 && entry.path().extension() == ".png") {
      fs::rename(entry.path(), file);
      taken = true;
    }
  fs::remove_all(folder);
  return taken;
}

}  // namespace velmora::testing
