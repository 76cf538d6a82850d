// The uninstall program on installations made by the real install pipeline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "FsHookLog.h"
#include "ProbeProcess.h"
#include "Processes.h"
#include "ProfileFile.h"
#include "UninstallFixture.h"
#include "Uninstaller.h"
#include "f_PubLib.h"
#include "f_VelmorabgupDispatch.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Difference;
using testing::TWorld;

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string UninstallLog() {
  const std::string log = TempDir() + "Uninstall_ZephPortal.log";
  return FileExists(log) ? ReadFileBytes(log) : "";
}

class Uninstaller : public testing::UninstallFixture {
protected:
  void SetUp() override {
    UninstallFixture::SetUp();
    fs::remove(TempDir() + "Uninstall_ZephPortal.log");
    // Records of the same product installed elsewhere, and the updater's list with another
    // program in it: none of it is this installation's.
    RegistryKey other = RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\ZephPortal_Old");
    other.WriteString("InstalledPath", dir_ + "outside/old/");
    RegistryKey::Create(RegRoot::CurrentUser, std::string(kUninstallKey) + "ZephPortalOld")
        .WriteString("UninstallString", dir_ + "outside/old/Uninstall");
    RegistryKey::Create(RegRoot::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
        .WriteString("OldPortal", "\"" + dir_ + "outside/old/Hostela\" -autorun");
    ForceDirectories(dir_ + "outside/old/");
    WriteFileBytes(dir_ + "outside/old/Hostela", "old");
    ForceDirectories(drive_ + "/Velmora/ZephpEnvUpdate/");
    updaterList_ = FindUpdateServiceDir() + VelmorabgupFileName;
    Register(dir_ + "outside/old/Hostela");
  }

  // The shell registers itself with the background updater as it runs.
  void RegisterWithUpdater() { Register(target_ + "Hostela"); }

  void Register(const std::string& program) {
    TVelmorabgupDispatch list(updaterList_);
    list.RegisterVelmorabgup(program, "07380100010000");
    list.EncreaseTimes(program);
  }

  std::string updaterList_;
};

TEST_F(Uninstaller, LeavesTheMachineAsItWasBeforeTheInstallation) {
  const TWorld before = World();
  InstallProducts();
  RegisterWithUpdater();
  // The records name the uninstall program by its file here.
  EXPECT_EQ(RegValue(std::string(kUninstallKey) + "ZephPortal", "UninstallString"), program_);
  EXPECT_EQ(RegValue(std::string(kUninstallKey) + "ZephTool", "DisplayIcon"), program_);
  ASSERT_TRUE(FileExists(program_));
  ASSERT_TRUE(FileExists(dir_ + "home/Desktop/电子税务局.desktop"));
  ASSERT_TRUE(FileExists(dir_ + "data/applications/维墨软件/税务/电子税务局.desktop"));
  ASSERT_NE(ReadFileBytes(updaterList_).find("Program Files"), std::string::npos);
  // The program fills its log folder as it runs; a later format adds what this one ignores.
  ForceDirectories(target_ + "Log/");
  WriteFileBytes(target_ + "Log/run.log", "ran");
  ProfileFile(target_ + "uninstall.dat").WriteString("regInfo", "futureKey", "1");
  ProfileFile(target_ + "uninstall.dat").WriteString("futureSection", "0", "Config/a.cfg");

  EXPECT_EQ(Uninstall(), ueRemoved) << UninstallLog();
  EXPECT_EQ(Difference(before, World()), "");
  EXPECT_NE(UninstallLog().find("卸载完成。"), std::string::npos);
}

// An update changed the installation: its signed list names files the installer never put there,
// it stamped a settings file and left its own folder beside the install folder.
TEST_F(Uninstaller, RemovesWhatUpdatesDeliveredAndTheUpdatesFolder) {
  ForceDirectories(dir_ + "outside/");
  WriteFileBytes(dir_ + "outside/keep.txt", "not the installation's");
  const TWorld before = World();
  InstallProducts();
  const std::string update = ExcludeTrailingPathDelimiter(target_) + ".update/";
  const std::map<std::string, std::string> delivered = {
      {"Hostela", "program 1.1"}, {"webapp/css/site.css", "body{}"}, {"webapp/new/deep/app.js", "new in 1.1"},
      {"Modules/x.so", "module"}};
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [path, bytes] : delivered) {
    ForceDirectories(ExtractFilePath(target_ + path));
    WriteFileBytes(target_ + path, bytes);
    files[path] = std::string(64, '0');
  }
  ForceDirectories(target_ + "Update/");
  WriteFileBytes(target_ + "Update/manifest.json", nlohmann::json{{"version", "1.1"}, {"files", files}}.dump());
  WriteFileBytes(target_ + "Update/manifest.json.sig", "signature");
  WriteFileBytes(target_ + "Config/Tessel.cfg", R"({"System":{"ver":"1.1"}})");
  WriteFileBytes(target_ + "Update/delivered.json", R"({"Config/Tessel.cfg":{"System":{"ver":"1.1"}}})");
  for (const char* path : {"previous/Hostela", "new/webapp/index.html", "package-1.2.zip.tmp", "state.json"}) {
    ForceDirectories(ExtractFilePath(update + path));
    WriteFileBytes(update + path, "update");
  }
  fs::create_directory_symlink(dir_ + "outside", update + "previous/link");

  EXPECT_EQ(Uninstall(), ueRemoved) << UninstallLog();
  EXPECT_FALSE(DirectoryExists(update));
  EXPECT_EQ(Difference(before, World()), "");
}

TEST_F(Uninstaller, KeepsWhatTheUserMadeOutsideTheListedFoldersAndSaysSo) {
  // A tool of the user's own in the same folder, started with the session and recorded as a
  // product of the maker's: nothing of this installation.
  RegistryKey::Create(RegRoot::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
      .WriteString("MyTool", "\"" + target_ + "mytool\"");
  RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\MyTool").WriteString("InstalledPath", target_);
  const TWorld before = World();
  InstallProducts();
  WriteFileBytes(target_ + "我的文件.txt", "mine");
  WriteFileBytes(target_ + "Config/mine.cfg", "mine");
  ForceDirectories(target_ + "Log/");
  WriteFileBytes(target_ + "Log/run.log", "ran");  // the log folder goes whole
  fs::copy_file(testing::BinDir() + "Wardkeeper", target_ + "mytool");
  setenv("VELMORA_STANDIN_LINGER_MS", "60000", 1);
  const pid_t tool = testing::SpawnProbe({}, target_ + "mytool");
  unsetenv("VELMORA_STANDIN_LINGER_MS");
  ASSERT_TRUE(testing::WaitForFile(drive_ + "/Velmora/StandIns/mytool.starts"));

  EXPECT_EQ(Uninstall(), ueLeftovers);
  EXPECT_EQ(ProgramsRunningFrom(target_).size(), 1u);  // still running
  kill(tool, SIGKILL);
  testing::WaitExitCode(tool);
  EXPECT_EQ(Difference(before, World()), "+ " + target_ + "\n+ " + target_ + "Config/\n+ " + target_ +
                                             "Config/mine.cfg\n+ " + target_ + "mytool\n+ " + target_ +
                                             "我的文件.txt\n");
  const std::string log = UninstallLog();
  EXPECT_NE(log.find("未删除 " + target_ + "Config：文件夹不为空"), std::string::npos) << log;
  EXPECT_NE(log.find("保留 " + target_ + "我的文件.txt"), std::string::npos) << log;
}

TEST_F(Uninstaller, HostileRecordTouchesNothingOutsideTheInstallFolder) {
  InstallProducts();
  const std::string outside = dir_ + "outside/";
  ForceDirectories(outside + "victim/");
  WriteFileBytes(outside + "victim/keep.txt", "keep");
  WriteFileBytes(outside + "keep.txt", "keep");
  fs::create_directory_symlink(outside + "victim", target_ + "linked");
  fs::create_symlink(outside + "keep.txt", target_ + "linkedfile");
  // A desktop pair that starts something else.
  WriteFileBytes(dir_ + "home/Desktop/别人的.lnk", "lnk");
  WriteFileBytes(dir_ + "home/Desktop/别人的.desktop", "[Desktop Entry]\nPath=" + outside + "\n");
  ProfileFile record(target_ + "uninstall.dat");
  const std::pair<const char*, std::string> files[] = {
      {"100", "../outside/keep.txt"}, {"101", outside + "keep.txt"}, {"102", "linked/keep.txt"},
      {"103", "linkedfile"}, {"104", "..\\outside\\keep.txt"}};
  for (const auto& [key, value] : files) record.WriteString("installedFiles", key, value);
  const std::pair<const char*, std::string> dirs[] = {
      {"100", "..=1"}, {"101", "linked=1"}, {"102", outside + "victim=1"}, {"103", "linked/../..=1"}, {"104", ".=1"}};
  for (const auto& [key, value] : dirs) record.WriteString("installedDirs", key, value);
  record.WriteString("desktopShortcuts", "../../outside/keep", "");
  record.WriteString("desktopShortcuts", "别人的", "");
  record.WriteString("programShortcuts", "x", "../../../outside");
  const TWorld outsideBefore = testing::Snapshot({outside, dir_ + "home/"});

  EXPECT_EQ(Uninstall(), ueLeftovers);
  const TWorld outsideAfter = testing::Snapshot({outside, dir_ + "home/"});
  EXPECT_EQ(outsideBefore.files.size() - 2, outsideAfter.files.size());  // the two links of the install
  for (const auto& [path, what] : outsideBefore.files) {
    if (path.find("电子税务局") != std::string::npos) continue;
    EXPECT_EQ(outsideAfter.files.count(path), 1u) << path;
  }
  EXPECT_EQ(ReadFileBytes(outside + "victim/keep.txt"), "keep");
  // Only the link that lies in the install folder is gone; the folder link stays, refused.
  EXPECT_FALSE(fs::is_symlink(target_ + "linkedfile"));
  EXPECT_TRUE(fs::is_symlink(target_ + "linked"));
  const std::string log = UninstallLog();
  for (const char* refused : {"../outside/keep.txt", "linked/keep.txt", "linked"})
    EXPECT_NE(log.find("拒绝删除 " + target_ + refused + "："), std::string::npos) << refused << "\n" << log;
  EXPECT_NE(log.find("拒绝删除 " + dir_ + "home/Desktop/别人的.desktop：启动的不是本安装的程序"), std::string::npos) << log;
}

TEST_F(Uninstaller, MissingOrDamagedRecordRemovesNothing) {
  InstallProducts();
  const std::string record = ReadFileBytes(target_ + "uninstall.dat");
  const struct {
    const char* what;
    std::string contents;  // empty: no file at all
  } cases[] = {
      {"missing", ""},
      {"not a record", std::string("\x7f" "ELF\x02\x01\x01\0\0\0binary", 16)},
      {"bad colour", "[regInfo]\r\nname=ZephPortal\r\nthemeColor=notacolour\r\n[installedFiles]\r\n0=说明.txt\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.contents.empty()) fs::remove(target_ + "uninstall.dat");
    else WriteFileBytes(target_ + "uninstall.dat", c.contents);
    const TWorld before = World();
    std::string out;
    EXPECT_EQ(testing::RunProgram(program_, {"-s"}, &out), ueNoRecord);
    EXPECT_EQ(Difference(before, World()), "");
  }
  WriteFileBytes(target_ + "uninstall.dat", record);
  EXPECT_EQ(Uninstall(), ueRemoved);
}

// The shell runs from the install folder while the user uninstalls.
class UninstallWithShell : public Uninstaller {
protected:
  void SetUp() override {
    Uninstaller::SetUp();
    std::filesystem::remove(updaterList_);  // the uninstall runs in this process: no updater here
  }
  void StartShell() {
    shell_ = testing::SpawnProbe({}, target_ + "Hostela");
    ASSERT_TRUE(testing::WaitForFile(drive_ + "/Velmora/StandIns/Hostela.starts"));
  }
  void TearDown() override {
    unsetenv("VELMORA_STANDIN_LINGER_MS");
    if (shell_ > 0 && kill(shell_, 0) == 0) kill(shell_, SIGKILL);
    if (shell_ > 0) testing::WaitExitCode(shell_);
    Uninstaller::TearDown();
  }
  bool ShellRuns() const { return !ProgramsRunningFrom(target_).empty(); }
  pid_t shell_ = 0;
};

TEST_F(UninstallWithShell, AsksEndsTheShellAndRemovesOrKeepsEverythingWhenCancelled) {
  const TWorld before = World();
  InstallProducts();
  setenv("VELMORA_STANDIN_LINGER_MS", "60000", 1);
  StartShell();
  const TWorld installed = World();
  const struct {
    std::deque<bool> answers;
    size_t asked;
    TUninstallExit exit;
  } cases[] = {
      {{false}, 1, ueCancelled},       // not at all
      {{true, false}, 2, ueCancelled}, // not while the shell runs
      {{true, true}, 2, ueRemoved},
  };
  for (const auto& c : cases) {
    testing::ScriptedPrompts prompts;
    prompts.answers = c.answers;
    TUninstaller uninstaller(program_, &prompts);
    EXPECT_EQ(uninstaller.Run(), c.exit);
    ASSERT_EQ(prompts.asked.size(), c.asked);
    EXPECT_EQ(prompts.asked[0].text, "确定要卸载电子税务局客户端吗？");
    EXPECT_EQ(prompts.asked[0].caption, "卸载");
    if (c.asked > 1) {
      EXPECT_EQ(prompts.asked[1].text, "您已经运行了电子税务局客户端，是否希望直接退出并进行卸载？\r\n");
    }
    if (c.exit == ueCancelled) {
      EXPECT_TRUE(ShellRuns());
      EXPECT_EQ(Difference(installed, World()), "");
    }
  }
  EXPECT_FALSE(ShellRuns());
  EXPECT_EQ(testing::WaitExitCode(shell_), -1);  // ended by the uninstall
  shell_ = 0;
  EXPECT_EQ(Difference(before, World()), "");
}

// Whether the process has its own handler for the session's end (SIGTERM) in place yet.
bool CatchesTermination(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// The installer program, killed just before each file operation in its working folder and the
// install folder: the next run installs everything (it unpacks a payload that was cut short
// again, and removes the temporary file of a record it did not finish), and its uninstall leaves
// the machine as before.
TEST_F(Uninstaller, AnInstallKilledBeforeAnyFileOperationIsCompletedByTheNextRun) {
  DescribeProducts();
  const std::string payload = dir_ + "payload/", setup = dir_ + "dl/setup", workDir = setup + "_RES/";
  ForceDirectories(dir_ + "dl/");
  fs::create_directory(payload);
  for (const char* file : {"main.7z", "tool.7z"}) fs::copy_file(work_ + file, payload + file);
  // The installer program proposes the folder its description names; the pipeline's tests set it.
  std::string description = ReadFileBytes(work_ + "syscfg.xml");
  description.insert(description.find("</system>"), "<defaultInstallPath>" + target_ + "</defaultInstallPath>");
  WriteFileBytes(payload + "syscfg.xml", description);
  std::string out;
  ASSERT_EQ(testing::RunProgram(testing::BinDir() + "instoria-pack", {payload, setup}, &out), 0) << out;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const TWorld before = World();
  // One run of `setup -a` with `env` set for it: the exit code, or 255 when it installed and was
  // then ended as the session ends it.
  const auto run = [&](const std::vector<std::string>& env) {
    for (const std::string& e : env) setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
    const pid_t pid = testing::SpawnProbe({"-a"}, setup);
    for (const std::string& e : env) unsetenv(e.substr(0, e.find('=')).c_str());
    int status = 0;
    for (int i = 0; i < 1500 && !FileExists(target_ + "uninstall.dat"); ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!FileExists(target_ + "uninstall.dat")) {
      ADD_FAILURE() << "the installer neither ended nor installed";
      kill(pid, SIGKILL);
      testing::WaitExitCode(pid);
      return 0;
    }
    // A record a killed run left is there at once: end this run as the session does only once it
    // takes the session's end, which a busy machine may not have let it reach yet.
    for (int i = 0; i < 1500 && !CatchesTermination(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    return testing::WaitExitCode(pid);
  };

  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("killed before file operation " + std::to_string(n));
    std::vector<std::string> env = testing::FsHookEnvironment(dir_ + "kill.log");
    for (const std::string& e : testing::FsHookKillBeforeOperation(n, {workDir, target_})) env.push_back(e);
    const int killed = run(env);
    if (killed != -1) break;  // the whole installation ran without reaching operation n
    ASSERT_EQ(run({}), 255);
    ASSERT_TRUE(FileExists(target_ + "uninstall.dat"));
    EXPECT_TRUE(FileExists(target_ + "Tools/sub/x.dat"));
    EXPECT_EQ(Uninstall(), ueRemoved) << UninstallLog();
    EXPECT_EQ(Difference(before, World()), "");
    if (HasFailure()) break;
  }
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_GT(n, 20);
}

TEST_F(Uninstaller, KilledAtAnyPointIsFinishedByTheNextRun) {
  InstallProducts();
  RegisterWithUpdater();
  const std::string log = dir_ + "removals.log";
  ASSERT_EQ(Uninstall(testing::FsHookEnvironment(log)), ueRemoved);
  const TWorld once = World();
  int removals = 0;
  for (const auto& e : testing::ReadFsHookLog(log)) removals += e.Kind == testing::TFsEvent::Remove;
  ASSERT_GT(removals, 20);

  for (int n = 1; n <= removals; ++n) {
    SCOPED_TRACE("killed before removal " + std::to_string(n));
    Install();
    RegisterWithUpdater();
    std::vector<std::string> env = testing::FsHookEnvironment(dir_ + "kill.log");
    env.push_back(testing::FsHookKillBeforeRemoval(n));
    ASSERT_EQ(Uninstall(env), -1);
    if (FileExists(program_)) {
      EXPECT_EQ(Uninstall(), ueRemoved) << UninstallLog();
      EXPECT_EQ(Difference(once, World()), "");
    } else {
      // Killed between removing itself and its folder: nothing is left to run, and nothing but
      // the empty folder stays.
      EXPECT_EQ(Difference(once, World()), "+ " + target_ + "\n");
      fs::remove(target_);
    }
  }
}

}  // namespace
}  // namespace velmora
