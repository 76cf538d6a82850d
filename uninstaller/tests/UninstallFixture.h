#pragma once
// An installation made by the real install pipeline into the test's own machine (system drive,
// registry store, home with desktop and program menu), whose main package carries the uninstall
// program and a stand-in for the shell, ready to be removed again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "InstallFixture.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "Text.h"
#include "WorldSnapshot.h"

namespace velmora::testing {

// What every user's system has before anything is installed: a home with a desktop, the
// desktop's program menu, the shell folders, the Run and Uninstall keys, the maker's common
// folder.
inline void SystemAsBeforeInstalling(const std::string& dir, const std::string& drive) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
  for (const auto& [name, sub] : folders) {
    ForceDirectories(dir + sub);
    setenv(name, (dir + sub).c_str(), 1);
  }
  unsetenv("XDG_DESKTOP_DIR");
  ForceDirectories(dir + "home/Desktop/");
  ForceDirectories(dir + "data/applications/");
  EnsureShellFolders();
  for (const char* key : {"Run", "Uninstall"})
    RegistryKey::Create(RegRoot::CurrentUser, std::string("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\") + key);
  ForceDirectories(drive + "/Velmora/Common/");
}

class UninstallFixture : public InstallRunFixture {
protected:
  void SetUp() override {
    InstallRunFixture::SetUp();
    SystemAsBeforeInstalling(dir_, drive_);
    program_ = target_ + "Uninstall";
  }

  // Packs `files` (path -> contents, "" with a trailing "/" for an empty folder) into the working
  // folder; `programs` are copied from the built programs, executable.
  void Package(const std::string& name, const std::map<std::string, std::string>& files,
               const std::map<std::string, std::string>& programs = {}) {
    const std::string src = dir_ + "pkg_" + name + "/";
    std::filesystem::remove_all(src);
    for (const auto& [path, contents] : files) {
      ForceDirectories(ExtractFilePath(src + path));
      if (path.back() != '/') WriteFileBytes(src + path, contents);
    }
    for (const auto& [path, built] : programs) {
      std::filesystem::copy_file(BinDir() + built, src + path);
      chmod((src + path).c_str(), 0755);
    }
    std::string out;
    std::filesystem::remove(work_ + name);
    // Stored, not compressed: the programs are large and the test is about where files go.
    ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", "-bd", "-y", "-mx=0", work_ + name, src + "*"}, &out), 0) << out;
  }

  // The main product (shortcuts, auto-start, a folder it fills as it runs) and a second product
  // installed into a subfolder, both naming the uninstall program as the system does.
  void InstallProducts() {
    DescribeProducts();
    Install();
  }

  // Their packages and install description in the working folder, not installed yet.
  void DescribeProducts() {
    Package("main.7z",
            {{"Config/a.cfg", "a=1"}, {"说明.txt", "税务"}, {"Log/", ""}, {"Resource/logo.ico", "ico"},
             {"webapp/css/site.css", "body{}"}},
            {{"Uninstall", "Uninstall"}, {"Hostela", "Wardkeeper"}});
    Package("tool.7z", {{"Tools/tool.dat", "tool"}, {"Tools/sub/x.dat", "x"}});
    const std::string shortcut =
        "<exe>Hostela.exe</exe><icon>Resource\\logo.ico</icon><title>电子税务局</title><cmdLine>runmode=zqb</cmdLine>";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root><system><themeColor>$00D46F1F</themeColor>"
        "<areaCode>440000</areaCode><areaName>广东省</areaName></system>"
        "<mainProduct><regInfo doReg=\"1\"><name>ZephPortal</name><code>07380100010000</code>"
        "<regDir>07380100010000</regDir><installPath>%INSTALLPATH%</installPath><title>电子税务局客户端</title>"
        "<version>1.0.000</version><uninstall>%INSTALLPATH%Uninstall.exe</uninstall>"
        "<autoLaunchExe>Hostela.exe</autoLaunchExe><autoLaunchCmdLine>-autorun</autoLaunchCmdLine>"
        "<uninstallDirs><uninstallDir>Log</uninstallDir></uninstallDirs>"
        "<uninstallFiles><uninstallFile>uninstall.dat</uninstallFile></uninstallFiles></regInfo>"
        "<package><zipFile>%APPPATH%main.7z</zipFile></package>"
        "<desktopShortcuts><shortcut>" + shortcut + "</shortcut></desktopShortcuts>"
        "<programShortcuts><shortcut>" + shortcut + "<programDir>维墨软件\\税务</programDir></shortcut></programShortcuts>"
        "</mainProduct><products><product><regInfo doReg=\"1\"><name>ZephTool</name><code>07380100020000</code>"
        "<regDir>07380100020000</regDir><title>税务工具</title><version>1.0.1</version>"
        "<uninstall>%INSTALLPATH%Uninstall.exe</uninstall></regInfo>"
        "<package><zipFile>%APPPATH%tool.7z</zipFile></package></product></products><startups/></root>";
    WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  }

  // Runs the installation once more from the working folder as it is.
  void Install() {
    TUninstallCfg record{TUninstallCfg::Empty{}};
    TInstallMgr mgr(window_, prompts_, record, work_);
    ASSERT_TRUE(RunInstall(mgr));
    ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
    ASSERT_TRUE(FileExists(target_ + "uninstall.dat"));
  }

  // The folders an installation and its removal touch.
  TWorld World() const {
    // The stand-ins' records of their starts are the test's, not the machine's.
    return Snapshot({drive_ + "/", dir_ + "home/", dir_ + "data/", dir_ + "Program Files/", dir_ + "outside/"},
                    {drive_ + "/Velmora/StandIns"});
  }

  // The uninstall program run as the uninstall entry names it.
  int Uninstall(const std::vector<std::string>& env = {}) { return RunProgram(program_, {"-s"}, nullptr, env); }

  std::string program_;
};

}  // namespace velmora::testing
