/*
 * Checks how an installation reports itself through the environment-update library. A theme in the
 * description turns reporting on. On success the library is started with the area before the
 * finish page, and an install event is reported after it. On failure the status is reported
 * without starting the library. The fixture packs one product into main.7z and writes a syscfg.xml
 * description, then gives the manager a TZephEnvUpdate and a THotGather built on it. RunInstall
 * drives the whole install on the window thread and records in Finish whether and how the result
 * was shown, how many library calls had been made by then, and how long the finishing sequence
 * took.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "EnvUpdateJournal.h"
#include "InstallUtils.h"
#include "MachineIdentity.h"
#include "ScriptedUi.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::EnvUpdateCalls;
using velmora::testing::EnvUpdateFolder;
using velmora::testing::EnvUpdateStandIn;
using velmora::testing::GatheredEvent;

// One product packed into the working folder, described with or without a report theme; the
// report goes through a library binding of the test's own (nothing beside the test program).
class InstallReport : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    work_ = dir_ + "setup_RES/";
    target_ = dir_ + "Program Files/Velmora/";
    ForceDirectories(work_);
    // The 7-Zip library goes into the working folder under the platform's library file name, and
    // the package below is built with the 7z program, so extraction works on real data.
    fs::copy_file("/usr/lib/p7zip/7z.so", work_ + LibraryFileName("7z.dll"));
    ForceDirectories(dir_ + "pkg");
    WriteFileBytes(dir_ + "pkg/说明.txt", "税务");
    std::string out;
    ASSERT_EQ(velmora::testing::RunProgram("/usr/bin/7z", {"a", "-bd", "-y", work_ + "main.7z", dir_ + "pkg/*"}, &out),
              0)
        << out;
    // The manager's library binding. The test that skips PlaceLibrary expects it never to load.
    envUpdate_ = std::make_unique<TZephEnvUpdate>(dir_ + "program/" + LibraryFileName("ZephEnvUpdateSDK.dll"));
    hotGather_ = std::make_unique<THotGather>(*envUpdate_);
  }

  void Describe(const std::string& theme) {
    // The theme lands in hotGatherTheme, and an empty theme turns reporting off. The text goes
    // through Utf8ToAnsi because the declaration names GBK, and %APPPATH% points the package at
    // main.7z in the working folder.
    WriteFileBytes(work_ + "syscfg.xml",
                   Utf8ToAnsi("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root><system><hotGatherTheme>" + theme +
                              "</hotGatherTheme></system><mainProduct><regInfo doReg=\"1\"><name>rnwqtbe</name>"
                              "<code>07380100010000</code><regDir>07380100010000</regDir>"
                              "<installPath>%INSTALLPATH%</installPath><title>电子税务局</title></regInfo>"
                              "<package><zipFile>%APPPATH%main.7z</zipFile></package></mainProduct>"
                              "<products/><startups/></root>"));
  }

  void PlaceLibrary() {
    ForceDirectories(EnvUpdateFolder());
    fs::copy_file(EnvUpdateStandIn(), EnvUpdateFolder() + fs::path(EnvUpdateStandIn()).filename().string());
  }

  struct Finish {
    bool shown = false;
    bool succeeded = false;
    size_t callsWhenShown = 0;  // what the library had been given when the window showed the result
    // Time spent inside FinishInstall, which includes any wait for the library to start.
    std::chrono::steady_clock::duration took{};
  };

  // Installs into target_ as the window does, with the finishing sequence on the window thread.
  Finish RunInstall(const std::string& areaCode, std::chrono::milliseconds wait) {
    TUninstallCfg uninstall{TUninstallCfg::Empty{}};
    TInstallMgr mgr(window_, prompts_, uninstall, work_);
    mgr.hotGather = hotGather_.get();
    mgr.envUpdate = envUpdate_.get();
    // How long FinishInstall may wait for the library. The tests use 0 ms, 300 ms or 30 s to show
    // when that wait happens.
    mgr.envUpdateWait = wait;
    mgr.areaCode = areaCode;
    Finish finish;
    std::promise<void> finished;
    // Handlers are set and the install is started on the window thread, as the window does it; the
    // test thread only waits on the promise.
    window_.Run([&] {
      mgr.OnFinish = [&] {
        auto start = std::chrono::steady_clock::now();
        mgr.FinishInstall([&](bool succeeded) {
          finish.shown = true;
          finish.succeeded = succeeded;
          // Read at the moment the result is shown, so a call made after it, such as the install
          // report, is not counted.
          finish.callsWhenShown = EnvUpdateCalls().size();
        });
        finish.took = std::chrono::steady_clock::now() - start;
        finished.set_value();
      };
      mgr.SetInstallPath(target_);
      mgr.StartInstall();
    });
    // Up to a minute for the finish. On timeout the returned Finish keeps its defaults and the
    // test fails on them.
    EXPECT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
    return finish;
  }

  static nlohmann::ordered_json Event(const nlohmann::ordered_json& call) {
    // The install event sits inside the call's dataText, under body.params.param[0].value.
    return GatheredEvent(call["dataText"])["body"]["params"]["param"][0]["value"];
  }

  std::string work_, target_;
  velmora::testing::TestWindowThread window_;
  velmora::testing::ScriptedPrompts prompts_;
  std::unique_ptr<TZephEnvUpdate> envUpdate_;
  std::unique_ptr<THotGather> hotGather_;
};

TEST_F(InstallReport, SuccessStartsTheLibraryWithTheAreaThenReportsTheInstall) {
  Describe("安装统计");
  PlaceLibrary();
  struct Case {
    std::string areaCode, reportedArea, startText;
  };
  // No area code before installing: the download step resolves one (no source here: "000000").
  for (const Case& c : {Case{"440100", "440100", "AreaCode=4401"}, Case{"", "000000", "AreaCode=0000"}}) {
    SCOPED_TRACE(c.areaCode);
    // Each case starts with no installed files and no recorded library calls, so the counts belong
    // to this run alone.
    fs::remove_all(target_);
    fs::remove(EnvUpdateFolder() + "ZephEnvUpdateSDK.jsonl");
    Finish finish = RunInstall(c.areaCode, 0ms);
    ASSERT_TRUE(finish.succeeded);
    EXPECT_TRUE(FileExists(target_ + "uninstall.dat"));
    EXPECT_EQ(finish.callsWhenShown, 1u);  // started before the finish page, reported after it

    auto calls = EnvUpdateCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["call"], "InitializeZephEnvUpdate");
    EXPECT_EQ(calls[0]["startText"], c.startText);
    EXPECT_EQ(calls[1]["call"], "TrackCustomData");
    EXPECT_EQ(calls[1]["appId"], "07380100010000");
    EXPECT_EQ(calls[1]["theme"], "安装统计");
    nlohmann::ordered_json event = Event(calls[1]);
    EXPECT_EQ(event["act"], "install");
    EXPECT_EQ(event["area"], c.reportedArea);
    EXPECT_EQ(event["appid"], "07380100010000");
    EXPECT_EQ(event["mac"], GetMacList());
    EXPECT_EQ(event["data"]["installStatus"], 0);
    EXPECT_EQ(event["data"]["lastError"], "");
  }
}

TEST_F(InstallReport, FailureReportsItsStatusTextWithoutStartingTheLibrary) {
  Describe("安装统计");
  PlaceLibrary();
  std::string bytes = ReadFileBytes(work_ + "main.7z");
  // Cutting the package in half makes extraction fail, which drives the failure path.
  WriteFileBytes(work_ + "main.7z", bytes.substr(0, bytes.size() / 2));

  Finish finish = RunInstall("440100", 0ms);
  ASSERT_TRUE(finish.shown);
  EXPECT_FALSE(finish.succeeded);
  // Nothing had been called when the failure was shown. The one call made is the report
  // afterwards, with no InitializeZephEnvUpdate before it.
  EXPECT_EQ(finish.callsWhenShown, 0u);
  EXPECT_FALSE(FileExists(target_ + "uninstall.dat"));
  auto calls = EnvUpdateCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "TrackCustomData");
  nlohmann::ordered_json event = Event(calls[0]);
  EXPECT_EQ(event["act"], "install");
  EXPECT_EQ(event["area"], "440100");
  EXPECT_EQ(event["data"]["installStatus"], -1);
  EXPECT_EQ(event["data"]["lastError"], "解压缩失败!");
}

TEST_F(InstallReport, WithoutTheLibraryTheInstallationFinishesAndOnlyTheWaitRemains) {
  Describe("安装统计");
  // The library is never placed, so it cannot load. The installation still succeeds, but
  // FinishInstall sits out the whole 300 ms wait.
  Finish finish = RunInstall("440100", 300ms);
  EXPECT_TRUE(finish.succeeded);
  EXPECT_TRUE(FileExists(target_ + "uninstall.dat"));
  EXPECT_GE(finish.took, 300ms);
  EXPECT_FALSE(envUpdate_->Loaded());
  EXPECT_TRUE(EnvUpdateCalls().empty());
}

TEST_F(InstallReport, WithoutThemeNothingIsLoadedReportedOrWaitedFor) {
  Describe("");
  PlaceLibrary();
  // Finishing in less than the 30 s allowed shows the wait is skipped when the theme is empty,
  // even with the library in place.
  Finish finish = RunInstall("440100", 30s);
  EXPECT_TRUE(finish.succeeded);
  EXPECT_LT(finish.took, 30s);
  EXPECT_FALSE(envUpdate_->Loaded());
  EXPECT_TRUE(EnvUpdateCalls().empty());
}

TEST_F(InstallReport, LibraryIsGivenFiveSecondsToStart) {
  Describe("安装统计");
  TUninstallCfg uninstall{TUninstallCfg::Empty{}};
  TInstallMgr mgr(window_, prompts_, uninstall, work_);
  // With nothing set, the wait defaults to five seconds.
  EXPECT_EQ(mgr.envUpdateWait, 5000ms);
}

}  // namespace
}  // namespace velmora
