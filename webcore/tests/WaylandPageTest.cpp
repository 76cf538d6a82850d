// Pages in the real web core in a Wayland session: weston's headless compositor, started for the
// test in its own runtime folder, and the web core in a process of its own (wayland_probe), which
// has ended before the compositor is. Skipped where weston is not installed.
#include <gtest/gtest.h>

#include "Paths.h"
#include "Sandbox.h"
#include "WestonSession.h"

namespace {

using velmora::testing::WestonSession;

class WaylandPage : public velmora::testing::SandboxTest {};

TEST_F(WaylandPage, PageApiPopUpFormsAndRestoreRunInAWaylandSession) {
  if (!WestonSession::Installed()) GTEST_SKIP() << "weston is not installed";
  WestonSession weston(dir_ + "weston.log");
  ASSERT_TRUE(weston.Started()) << velmora::ReadFileBytes(dir_ + "weston.log");

  std::string out;
  const int code = velmora::testing::RunProgram(velmora::testing::BinDir() + "webcore_wayland_probe", {}, &out,
                                                weston.Environment());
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
