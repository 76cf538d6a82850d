// Pages in the real web core in a Wayland session: weston's headless compositor, started for the
// test in its own runtime folder, and the web core in a process of its own (wayland_probe), which
// has ended before the compositor is. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Paths.h"
#include "Processes.h"
#include "Sandbox.h"

namespace {

constexpr const char* kWeston = "/usr/bin/weston";

class WaylandPage : public velmora::testing::SandboxTest {
protected:
  void TearDown() override {
    // Asked to end, weston ends its own clients too.
    if (weston_ != 0 && (kill(weston_, SIGTERM) != 0 ||
                         velmora::WaitForProcess(weston_, std::chrono::seconds(10)) != velmora::WaitResult::Ended)) {
      velmora::EndProcess(weston_);
      velmora::WaitForProcess(weston_, std::chrono::seconds(10));
    }
  }
  velmora::ProcessId weston_ = 0;
};

TEST_F(WaylandPage, PageApiPopUpFormsAndRestoreRunInAWaylandSession) {
  if (!velmora::FileExists(kWeston)) GTEST_SKIP() << "weston is not installed";
  const std::string socket = velmora::IncludeTrailingPathDelimiter(std::getenv("XDG_RUNTIME_DIR")) + "wayland-test";
  weston_ = velmora::StartProgram(kWeston, velmora::JoinCommandLine(
      {kWeston, "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-test", "--idle-time=0",
       "--width=1024", "--height=768", "--log=" + dir_ + "weston.log"})).pid;
  ASSERT_NE(weston_, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!velmora::FileExists(socket) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(velmora::FileExists(socket)) << velmora::ReadFileBytes(dir_ + "weston.log");

  std::string out;
  const int code = velmora::testing::RunProgram(
      velmora::testing::BinDir() + "webcore_wayland_probe", {}, &out,
      {"WAYLAND_DISPLAY=wayland-test", "QT_QPA_PLATFORM=wayland", "DISPLAY="});
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("platform=wayland\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ready=1\n"), std::string::npos) << out;
  // The page hands back what the synchronous call answered: the call's own values.
  EXPECT_NE(out.find(R"(call={"paramTypes":[4],"paramValues":["{\"paramTypes\":[0,4],\"paramValues\":[7,\"中文\"]}"]})"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("popup=shown\n"), std::string::npos) << out;
  EXPECT_NE(out.find("restored=shown\n"), std::string::npos) << out;
}

}  // namespace
