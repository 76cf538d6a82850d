#include "UserFolders.h"

#include "FontSandbox.h"
#include "Paths.h"
#include "Sandbox.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace velmora {
namespace {

class UserFoldersTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    setenv("HOME", (dir_ + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("XDG_DOWNLOAD_DIR");
    ForceDirectories(dir_ + "config");
  }
  void TearDown() override {
    std::string root = testing::SandboxRoot();
    setenv("HOME", (root + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("XDG_DOWNLOAD_DIR");
  }
};

TEST_F(UserFoldersTest, DesktopFollowsTheUserDirsFile) {
  struct Case {
    const char* userDirs;  // nullptr: no file
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, dir_ + "home/Desktop/"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n", dir_ + "home/桌面/"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk/"},
      {"XDG_DESKTOP_DIR=\"relative\"\n", dir_ + "home/Desktop/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userDirs ? c.userDirs : "no file");
    std::remove((dir_ + "config/user-dirs.dirs").c_str());
    if (c.userDirs) WriteFileBytes(dir_ + "config/user-dirs.dirs", c.userDirs);
    EXPECT_EQ(UserDesktopDir(), c.expected);
  }
  setenv("XDG_DESKTOP_DIR", "/srv/env-desk", 1);
  EXPECT_EQ(UserDesktopDir(), "/srv/env-desk/");
}

// A program a test starts (a display server, a compositor, a browser, gio) finds its home, its
// XDG folders and Mesa's shader cache in the sandbox, also after a test gave fontconfig folders of
// its own: Mesa, which reads no HOME, would otherwise write into the account's real home.
TEST(SandboxEnvironment, ProgramsATestStartsKeepTheirFilesInTheSandbox) {
  { const testing::FontSandbox fonts(testing::SandboxRoot() + "fonts/"); }
  std::string out;
  ASSERT_EQ(testing::RunProgram("/usr/bin/env", {}, &out), 0);
  std::map<std::string, std::string> env;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR", "MESA_SHADER_CACHE_DIR", "TEMP"})
    EXPECT_TRUE(env[name].starts_with(testing::SandboxRoot())) << name << "=" << env[name];
}

// As `xdg-user-dir DOWNLOAD` answers: without an entry, the home folder itself.
TEST_F(UserFoldersTest, DownloadsFollowTheUserDirsFileElseHome) {
  EXPECT_EQ(UserDownloadDir(), dir_ + "home/");
  WriteFileBytes(dir_ + "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  EXPECT_EQ(UserDownloadDir(), dir_ + "home/下载/");
  setenv("XDG_DOWNLOAD_DIR", "/srv/dl", 1);
  EXPECT_EQ(UserDownloadDir(), "/srv/dl/");
  EXPECT_EQ(UserConfigDir(), dir_ + "config/");
}

}  // namespace
}  // namespace velmora
