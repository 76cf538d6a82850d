#include "UserFolders.h"

#include "Paths.h"
#include "Sandbox.h"

#include <cstdlib>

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
