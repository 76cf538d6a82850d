#pragma once
// Hostela as a user starts it: the real program on a copy of the sample program folder with the
// real web core, offscreen or on a private screen. Each start costs a Chromium start, so one
// running shell serves several checks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <csignal>
#include <sys/wait.h>

#include "NamedMutex.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Registry.h"
#include "Sandbox.h"
#include "WindowMessages.h"

namespace velmora::testing {

using namespace std::chrono_literals;


// The sample program folder copied into the test's sandbox, trace and installation check on.
class HostelaProcess : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    prog_ = dir_ + "prog/";
    FreshProgramFolder();
  }
  void FreshProgramFolder() {
    std::filesystem::remove_all(prog_);
    std::filesystem::copy(velmora::testing::BinDir() + "../samples/shell", prog_,
                          std::filesystem::copy_options::recursive);
    WriteFileBytes(prog_ + "Config/EnviParams.cfg",
                   R"({"EnviParams":{"AppID":"HostelaTest","areaCode":"440000","TraceLog":"1","CheckSecurity":"1"}})");
  }

  std::string Trace() { return FilesIn(prog_ + "Temp"); }
  std::string WebCoreLog() { return FilesIn(prog_ + "Log"); }
  // Every file of the program folder's `folder`, one after the other; "" before it exists.
  static std::string FilesIn(const std::string& folder) {
    std::string all;
    if (DirectoryExists(folder))
      for (const auto& file : std::filesystem::directory_iterator(folder))
        all += ReadFileBytes(file.path().string());
    return all;
  }
  // The shell's exit code; a shell that has not ended after five minutes is killed (137).
  std::future<int> Start(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"-s", "KILL", "300", prog_ + "Hostela"});
    return std::async(std::launch::async,
                      [args, env] { return velmora::testing::RunProgram("/usr/bin/timeout", args, nullptr, env); });
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // The shell's context window, as a companion program learns it: wParam 3, answered by 3025.
  HWND AskContextWindow() {
    HWND answer = 0;
    const HWND self = CreateWindow("HostelaTestProbe", "", [&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == 3025 && w == 3) answer = static_cast<HWND>(l);
      return 0;
    });
    BroadcastMessage(RegisterWindowMessage("HostelaTest"), 3, static_cast<LPARAM>(self), false);
    WaitFor([&] {
      ProcessMessages();
      return answer != 0;
    }, 10s);
    DestroyWindow(self);
    return answer;
  }
  LRESULT CopyData(HWND window, const std::string& text) {
    COPYDATASTRUCT data;
    data.cbData = static_cast<std::uint32_t>(text.size());
    data.lpData = text.data();
    return SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  int ShellPid() {
    for (const auto& w : EnumTopLevelWindows())
      if (w.className == "TLoomhostMain") return w.processId;
    return 0;
  }

  std::string prog_;
};

// The shell on a screen of its own (a private Xvfb), for what only a person can answer: a box.
class HostelaOnScreen : public HostelaProcess {
protected:
  void SetUp() override {
    HostelaProcess::SetUp();
    const std::string displayFile = dir_ + "display";
    xvfb_ = velmora::testing::SpawnProbe({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                         "/usr/bin/env", displayFile, "", dir_ + "xvfb.err");
    ASSERT_TRUE(WaitFor([&] {
      const std::string number = FileExists(displayFile) ? ReadFileBytes(displayFile) : "";
      if (number.empty() || number.back() != '\n') return false;
      display_ = "DISPLAY=:" + number.substr(0, number.size() - 1);
      return true;
    }, 20s));
  }
  void TearDown() override {
    if (shell_ > 0 && !ShellEnded(0s)) {
      kill(shell_, SIGKILL);
      velmora::testing::WaitExitCode(shell_);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      velmora::testing::WaitExitCode(xvfb_);
    }
    HostelaProcess::TearDown();
  }
  // xdotool on our screen, given 30 s; its standard output.
  std::string XDoTool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"30", "xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    std::string out;
    velmora::testing::RunProgram("/usr/bin/timeout", command, &out, {display_});
    return out;
  }
  void StartOnScreen() {
    setenv("DISPLAY", display_.substr(display_.find('=') + 1).c_str(), 1);
    shell_ = velmora::testing::SpawnProbe({}, prog_ + "Hostela", "", "", dir_ + "shell.err");
    unsetenv("DISPLAY");
  }
  // Whether the shell ended within `limit`; its exit code in shellExit_.
  bool ShellEnded(std::chrono::seconds limit) {
    return WaitFor([&] {
      int status = 0;
      if (waitpid(shell_, &status, WNOHANG) != shell_) return false;
      shellExit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      shell_ = 0;
      return true;
    }, limit);
  }

  pid_t xvfb_ = 0;
  pid_t shell_ = 0;
  int shellExit_ = -1;
  std::string display_;
};

}  // namespace velmora::testing
