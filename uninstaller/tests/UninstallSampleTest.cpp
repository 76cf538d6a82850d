// The demo installer built from the sample payload, installed as a user installs it and removed
// again by the uninstall program it installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DevServer.h"
#include "FsHookLog.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Processes.h"
#include "Registry.h"
#include "Sandbox.h"
#include "UninstallFixture.h"
#include "UserFolders.h"
#include "WestonSession.h"
#include "Uninstaller.h"
#include "WorldSnapshot.h"

namespace velmora {
namespace {

class SampleInstallation : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    testing::SystemAsBeforeInstalling(dir_, drive_);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    installer_ = dir_ + "dl/Instoria";
    installDir_ = drive_ + "/Velmora/ZephPortal/";
    ForceDirectories(dir_ + "dl/");
    std::string out;
    // Packed as it ships: the start-up part with the installer's runtime; the payload carries
    // the web core's runtime, which the installed programs use.
    ASSERT_EQ(testing::RunProgram(testing::BinDir() + "instoria-pack",
                                  {"--installer", testing::BinDir() + "../runtime/InstoriaStart", "--runtime",
                                   testing::BinDir() + "../runtime/installer",
                                   testing::BinDir() + "../samples/payload", installer_},
                                  &out),
              0)
        << out;
  }
  void TearDown() override {
    unsetenv("QT_QPA_PLATFORM");
    SandboxTest::TearDown();
  }

  // The machine as the user sees it; the stand-ins' records of their starts, the fonts the
  // installation added for the user and the web core's runtime in the common folder (they stay:
  // other programs may use them) and the font cache are left out.
  testing::TWorld World() const {
    return testing::Snapshot({drive_ + "/", dir_ + "home/", dir_ + "data/"},
                             {drive_ + "/Velmora/StandIns", WebRuntime(), dir_ + "data/fonts", dir_ + "home/.cache"});
  }
  std::string WebRuntime() const { return drive_ + "/Velmora/CefLib"; }

  // Runs the installer with "-a" until the installation has finished and the programs it starts
  // after setup have run, then ends it as the session would.
  void Install() {
    const pid_t pid = testing::SpawnProbe({"-a"}, installer_);
    const std::string lastStart = drive_ + "/Velmora/StandIns/Wardkeeper.starts";
    for (int i = 0; i < 1200 && !FileExists(lastStart); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    EXPECT_EQ(testing::WaitExitCode(pid), 255);
    ASSERT_TRUE(FileExists(installDir_ + "uninstall.dat"));
  }

  std::string installer_, installDir_;
};

TEST_F(SampleInstallation, UninstallLeavesTheMachineAsBefore) {
  const testing::TWorld before = World();
  Install();
  const std::string program = installDir_ + "Uninstall";
  const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  for (const char* product : {"ZephPortal", "ZephLedger"}) {
    auto key = RegistryKey::Open(RegRoot::CurrentUser, entry + product, RegAccess::Read);
    ASSERT_TRUE(key) << product;
    EXPECT_EQ(key->ReadString("UninstallString"), program);
    EXPECT_EQ(key->ReadString("DisplayIcon"), program);
  }
  ASSERT_TRUE(FileExists(program));
  ASSERT_TRUE(FileExists(installDir_ + "ZephLedger/Ledgerlink"));
  ASSERT_TRUE(FileExists(dir_ + "home/Desktop/电子税务局.desktop"));

  // The installed programs take the runtime from the common folder, through the link beside them.
  EXPECT_EQ(std::filesystem::read_symlink(installDir_ + "CefLib"), WebRuntime());
  EXPECT_TRUE(FileExists(WebRuntime() + "/lib/libQt6WebEngineCore.so.6"));

  EXPECT_EQ(testing::RunProgram(program, {"-s"}), ueRemoved);
  EXPECT_TRUE(FileExists(WebRuntime() + "/libcef.so")) << "the shared runtime stays";
  // Only what the registry helper wrote for a product of its own stays: it names no folder of
  // this installation.
  const std::string gs = "HKEY_CURRENT_USER\\Software\\Velmora\\ZephPortal_GS3.0\\";
  EXPECT_EQ(testing::Difference(before, World()),
            "+ HKEY_CURRENT_USER\\Software\\Velmora\\\n+ " + gs + "\n+ " + gs + "[GS_InstalledPath]\n");
}

// The installation updated to 1.1 of the shell's program folder from a signed feed, as the web
// core's update does it at two starts (staged, then switched), in the update's probe process.
class UpdatedSampleInstallation : public SampleInstallation {
protected:
  void SetUp() override {
    SampleInstallation::SetUp();
    WriteFileBytes(dir_ + "devserver.json", "{}");
    server_ = std::make_unique<devserver::TDevServer>(dir_);
    ASSERT_GT(server_->Start(), 0);
    const auto key = devserver::NewToolKey();
    WriteFileBytes(dir_ + "update.key", key.PublicKey);
    server_->Updates().SetKey(key.PrivateKey);
    const std::string shell = testing::BinDir() + "../samples/shell/";
    auto settings = nlohmann::json::parse(ReadFileBytes(shell + "Config/DyncParams.cfg"));
    settings["DyncParams"]["splashWait"] = "2500";  // the vendor's change in 1.1
    devserver::TUpdateRelease release;
    release.ProductCode = "07380100010000";
    release.Version = "1.1";
    release.Folder = shell;
    release.Files = {{"Config/DyncParams.cfg", settings.dump(2)}, {"webapp/added.js", "// new in 1.1\n"}};
    server_->Updates().Publish(release);
  }
  void TearDown() override {
    server_.reset();
    SampleInstallation::TearDown();
  }
  // One start's update work; the hook kills it just before (after) a rename onto a path ending so.
  std::string Update(const std::string& installed, const std::string& killBefore = "",
                     const std::string& killAfter = "") {
    std::string out;
    testing::RunProgram("/usr/bin/timeout",
                        {"60", testing::BinDir() + "webcore_update_probe", installDir_,
                         server_->BaseUrl() + "/update/07380100010000/manifest.json", dir_ + "update.key", installed},
                        &out, testing::FsHookEnvironment(dir_ + "fs.log", killBefore, killAfter));
    return out;
  }
  // What stays of the machine after the uninstall: what the registry helper wrote for itself.
  static std::string Remains() {
    const std::string gs = "HKEY_CURRENT_USER\\Software\\Velmora\\ZephPortal_GS3.0\\";
    return "+ HKEY_CURRENT_USER\\Software\\Velmora\\\n+ " + gs + "\n+ " + gs + "[GS_InstalledPath]\n";
  }
  // Both products, the uninstall record and program, and one whole version of the shell.
  void ExpectWholeInstallation() {
    for (const char* file : {"Hostela", "Loomhost.so", "webapp/index.html", "ZephLedger/Ledgerlink",
                             "ZephLedger/SysConfig.ini", "uninstall.dat", "Uninstall", "ZephEvenue"})
      EXPECT_TRUE(FileExists(installDir_ + file)) << file;
    EXPECT_EQ(FileExists(installDir_ + "webapp/added.js"), FileExists(installDir_ + "Update/manifest.json"));
  }

  std::unique_ptr<devserver::TDevServer> server_;
};

TEST_F(UpdatedSampleInstallation, KeepsTheOtherProductTakesTheVendorsSettingAndUninstallsWhole) {
  const testing::TWorld before = World();
  Install();
  ASSERT_NE(Update("1.0").find("\"state\":\"staged\""), std::string::npos);
  ASSERT_EQ(Update("1.0").substr(0, 7), "restart");
  ExpectWholeInstallation();
  EXPECT_TRUE(FileExists(installDir_ + "webapp/added.js"));
  EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(installDir_ + "Config/DyncParams.cfg"))["DyncParams"]["splashWait"],
            "2500");
  EXPECT_EQ(Update("1.1").substr(0, 9), "unchanged");  // its first start

  EXPECT_EQ(testing::RunProgram(installDir_ + "Uninstall", {"-s"}), ueRemoved);
  EXPECT_EQ(testing::Difference(before, World()), Remains());
}

// Killed just before or after each rename of the switch: the install folder holds both products,
// the uninstall record and one whole version, and the uninstall removes everything.
TEST_F(UpdatedSampleInstallation, AKillAtAnyRenameOfTheSwitchLeavesAWorkingUninstall) {
  const testing::TWorld before = World();
  const std::pair<const char*, const char*> points[] = {
      {"ZephPortal.update/switch.json", ""}, {"", "ZephPortal.update/switch.json"},
      {"ZephPortal.update/new", ""},         {"", "ZephPortal.update/new"},
      {"ZephPortal.update/previous", ""},    {"", "ZephPortal.update/previous"},
      {"ZephPortal.update/state.json", ""},  {"", "ZephPortal.update/state.json"}};
  for (const auto& [killBefore, killAfter] : points) {
    SCOPED_TRACE(std::string("killed before ") + killBefore + " after " + killAfter);
    std::filesystem::remove(drive_ + "/Velmora/StandIns/Wardkeeper.starts");
    Install();
    ASSERT_NE(Update("1.0").find("\"state\":\"staged\""), std::string::npos);
    Update("1.0", killBefore, killAfter);
    ExpectWholeInstallation();
    EXPECT_EQ(testing::RunProgram(installDir_ + "Uninstall", {"-s"}), ueRemoved);
    EXPECT_EQ(testing::Difference(before, World()), Remains());
    if (HasFailure()) break;
  }
}

// The installed shell runs (Chromium and all) when the uninstall starts: it is ended, and then
// everything of the installation goes, its logs included.
TEST_F(SampleInstallation, UninstallEndsTheRunningShellFirst) {
  Install();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const pid_t shell = testing::SpawnProbe({}, installDir_ + "Hostela", "", "", dir_ + "shell.err");
  bool ready = false;
  for (int i = 0; i < 1200 && !ready; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(installDir_ + "Log", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ready = ready || ReadFileBytes(it->path().string()).find("OnMainFormEvent IN loomhost://app/") != std::string::npos;
  }
  ASSERT_TRUE(ready) << ReadFileBytes(dir_ + "shell.err");

  EXPECT_EQ(testing::RunProgram(installDir_ + "Uninstall", {"-s"}), ueRemoved);
  EXPECT_EQ(testing::WaitExitCode(shell), -1);  // ended, not left to close itself
  EXPECT_FALSE(DirectoryExists(installDir_));
  EXPECT_TRUE(ProgramsRunningFrom(installDir_).empty());
  for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZephPortal",
                          "SoftWare\\Velmora\\07380100010000"})
    EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, key)) << key;
}

// In a Wayland session (weston's headless compositor) the installer shows its window and installs
// into the sandbox as on X11. Skipped where weston is not installed.
TEST_F(SampleInstallation, InstallsInAWaylandSession) {
  if (!testing::WestonSession::Installed()) GTEST_SKIP() << "weston is not installed";
  testing::WestonSession weston(dir_ + "weston.log");
  ASSERT_TRUE(weston.Started()) << ReadFileBytes(dir_ + "weston.log");
  // The session's settings for the installer, and the test's own back afterwards.
  struct Setting {
    std::string name;
    std::optional<std::string> saved;
  };
  std::vector<Setting> saved;
  for (const std::string& setting : weston.Environment()) {
    const std::string name = setting.substr(0, setting.find('='));
    const char* value = std::getenv(name.c_str());
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    setenv(name.c_str(), setting.substr(name.size() + 1).c_str(), 1);
  }
  const auto restore = [&saved] {
    for (const Setting& s : saved) s.saved ? setenv(s.name.c_str(), s.saved->c_str(), 1) : unsetenv(s.name.c_str());
  };
  const pid_t pid = testing::SpawnProbe({"-a"}, installer_, "", "", dir_ + "installer.err");
  restore();
  for (int i = 0; i < 1200 && !FileExists(installDir_ + "uninstall.dat"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The finish page, then the desktop alone once the window has gone with the session's request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const bool shown = testing::TakeWestonScreenshot(weston, dir_ + "installer.png");
  kill(pid, SIGTERM);
  EXPECT_EQ(testing::WaitExitCode(pid), 255) << ReadFileBytes(dir_ + "installer.err");
  ASSERT_TRUE(FileExists(installDir_ + "uninstall.dat")) << ReadFileBytes(dir_ + "installer.err");
  EXPECT_TRUE(FileExists(installDir_ + "Hostela"));
  ASSERT_TRUE(shown);
  ASSERT_TRUE(testing::TakeWestonScreenshot(weston, dir_ + "desktop.png"));
  // The install window covered about its own size (660 x 450) of the screen.
  const QImage screen(QString::fromStdString(dir_ + "installer.png"));
  const QImage desktop(QString::fromStdString(dir_ + "desktop.png"));
  ASSERT_EQ(screen.size(), desktop.size());
  int covered = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) covered += screen.pixel(x, y) != desktop.pixel(x, y);
  EXPECT_GT(covered, 660 * 450 * 9 / 10);
  EXPECT_LT(covered, 700 * 500);
}

// The desktop groups the running shell under the program-menu entry the user clicked: the entry
// starts the client launcher and names the shell's window class (X11), and the shell it starts
// carries the entry's id as its application id (Wayland).
TEST_F(SampleInstallation, TheShellStartedFromTheMenuEntryCarriesTheEntrysClassAndId) {
  Install();
  const std::string entry = UserApplicationsDir() + "电子税务局/电子税务局.desktop";
  const std::string text = ReadFileBytes(entry);
  EXPECT_NE(text.find("\nExec=" + installDir_ + "ZephEvenue runmode=zqb\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStartupWMClass=Hostela\n"), std::string::npos) << text;

  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(testing::RunProgram("/usr/bin/gio", {"launch", entry}), 0);
  std::string log;
  for (int i = 0; i < 600 && log.find("桌面标识") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.clear();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(installDir_ + "Log", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      log += ReadFileBytes(it->path().string());
  }
  EXPECT_NE(log.find("桌面标识：窗口类Hostela，应用ID 电子税务局-电子税务局"), std::string::npos) << log;
  // The shell and the launcher waiting for it.
  for (const RunningProgram& program : ProgramsRunningFrom(installDir_)) {
    kill(program.pid, SIGTERM);
    WaitForProcess(program.pid, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace velmora
