/*
 * Checks TShortcutProduct and CreateShortcut, which write each link as a .lnk file and put a
 * .desktop launcher beside it. A program-menu link gets its launcher under UserApplicationsDir.
 * SetUp points the desktop at a sandbox folder and creates an empty target program. Tests read the
 * link fields with LnkInfoFields and also check the Shell Folders registry values that the calls
 * seed.
 */
#include "f_ShortcutUtils.h"

#include "DesktopEntryCheck.h"
#include "LnkInfo.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ShellFolders.h"
#include "UserFolders.h"

#include <cstdlib>

namespace velmora {
namespace {

using testing::LnkInfoFields;

class ShortcutUtilsTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    setenv("XDG_DESKTOP_DIR", (dir_ + "桌面").c_str(), 1);
    app_ = drive_ + "/Program Files/维墨/";
    ForceDirectories(app_);
    WriteFileBytes(app_ + "ZephEvenue", "");
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }
  std::string Desktop() const { return dir_ + "桌面/"; }
  std::string Programs() const { return drive_ + "/Start Menu/Programs/"; }
  std::string app_;
  TShortcutProduct product_;
};

TEST_F(ShortcutUtilsTest, DesktopAndProgramMenuLinksInTheSeededShellFolders) {
  ASSERT_TRUE(product_.CreateDesktopShortcut("维墨税务", app_ + "ZephEvenue", "-from desktop", app_ + "app.ico"));
  ASSERT_TRUE(product_.CreateProgramShortcut("维墨税务", "维墨软件\\税务", "", "", app_ + "ZephEvenue"));

  // After the calls, the Shell Folders key holds the desktop and program-menu paths without a
  // trailing delimiter.
  auto key = RegistryKey::Open(RegRoot::CurrentUser, ShellFoldersKey, RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("Desktop"), ExcludeTrailingPathDelimiter(Desktop()));
  EXPECT_EQ(key->ReadString("Programs"), ExcludeTrailingPathDelimiter(Programs()));

  auto desktop = LnkInfoFields(Desktop() + "维墨税务.lnk");
  EXPECT_EQ(desktop["Local path"], app_ + "ZephEvenue");
  EXPECT_EQ(desktop["Working directory"], app_);
  EXPECT_EQ(desktop["Command line arguments"], "-from desktop");
  EXPECT_EQ(desktop["Icon location"], app_ + "app.ico");
  // When an icon is given, its index is 0, and no description is stored.
  EXPECT_EQ(desktop["Icon index"], "0");
  EXPECT_EQ(desktop.count("Contains a description string"), 0u);

  auto menu = LnkInfoFields(Programs() + "维墨软件/税务/维墨税务.lnk");
  EXPECT_EQ(menu["Local path"], app_ + "ZephEvenue");
  // Empty arguments and an empty icon leave their fields out of the link, rather than storing them
  // empty.
  EXPECT_EQ(menu.count("Command line arguments"), 0u);
  EXPECT_EQ(menu.count("Icon location"), 0u);

  // Beside each link a launcher the desktop can start, in the desktop's own program menu for the
  // menu's link.
  const std::string desktopEntry = Desktop() + "维墨税务.desktop";
  // The backslash subfolder "维墨软件\\税务" becomes nested folders, both in the menu and in the
  // applications folder.
  const std::string menuEntry = UserApplicationsDir() + "维墨软件/税务/维墨税务.desktop";
  for (const std::string& entry : {desktopEntry, menuEntry})
    EXPECT_EQ(testing::DesktopFileProblems(entry), "") << entry;
  const std::string text = ReadFileBytes(desktopEntry);
  for (const std::string& line : {std::string("Name=维墨税务"), "Exec=\"" + app_ + "ZephEvenue\" -from desktop",
                                  "Path=" + app_, "Icon=" + app_ + "app.ico"})
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
  EXPECT_NE(ReadFileBytes(menuEntry).find("\nExec=\"" + app_ + "ZephEvenue\"\n"), std::string::npos);
}

// The desktop groups running windows under the entry whose StartupWMClass they carry: the client
// launcher's entries name the shell it starts, once the shell lies beside it.
TEST_F(ShortcutUtilsTest, EntriesNameTheClassOfTheWindowsTheirProgramBringsUp) {
  WriteFileBytes(app_ + "Uninstall", "");
  const struct {
    const char* program;
    bool shellBeside;
    const char* windowClass;
  } cases[] = {
      {"ZephEvenue", false, "ZephEvenue"},
      {"ZephEvenue", true, "Hostela"},
      {"Uninstall", true, "Uninstall"},
  };
  // The cases share one folder and run in order, so the Hostela written in the second case is
  // still there in the third. Each case overwrites the same entry. ZephEvenue names Hostela only
  // once Hostela exists, while Uninstall keeps its own name.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.shellBeside ? " beside the shell" : ""));
    if (c.shellBeside) WriteFileBytes(app_ + "Hostela", "");
    ASSERT_TRUE(product_.CreateProgramShortcut("税务", "维墨", "", "", app_ + c.program));
    const std::string entry = UserApplicationsDir() + "维墨/税务.desktop";
    EXPECT_NE(ReadFileBytes(entry).find("\nStartupWMClass=" + std::string(c.windowClass) + "\n"), std::string::npos)
        << ReadFileBytes(entry);
  }
}

// The second call replaces both the target and the arguments of the existing link.
TEST_F(ShortcutUtilsTest, ExistingLinkIsOverwritten) {
  ASSERT_TRUE(product_.CreateDesktopShortcut("Client", app_ + "old", "", ""));
  ASSERT_TRUE(product_.CreateDesktopShortcut("Client", app_ + "ZephEvenue", "-new", ""));
  auto fields = LnkInfoFields(Desktop() + "Client.lnk");
  EXPECT_EQ(fields["Local path"], app_ + "ZephEvenue");
  EXPECT_EQ(fields["Command line arguments"], "-new");
}

TEST_F(ShortcutUtilsTest, UnsavableTitleIsSkippedSilentlyAndMissingFolderValueWritesNothing) {
  // Titles with ':' or '/' return true but write no link, no launcher and no folder.
  EXPECT_TRUE(product_.CreateDesktopShortcut("税务:客户端", app_ + "ZephEvenue", "", ""));
  EXPECT_TRUE(product_.CreateDesktopShortcut("a/b", app_ + "ZephEvenue", "", ""));
  EXPECT_FALSE(FileExists(Desktop() + "税务:客户端.lnk"));
  EXPECT_FALSE(FileExists(Desktop() + "税务:客户端.desktop"));
  EXPECT_FALSE(DirectoryExists(Desktop() + "a"));

  // An empty Programs value makes the call succeed without writing anything.
  RegistryKey::Create(RegRoot::CurrentUser, ShellFoldersKey).WriteString("Programs", "");
  EXPECT_TRUE(product_.CreateProgramShortcut("Client", "维墨软件", "", "", app_ + "ZephEvenue"));
  EXPECT_FALSE(DirectoryExists(Programs() + "维墨软件"));
}

TEST_F(ShortcutUtilsTest, ProgramMenuSubfolderNeverLeadsOutOfTheMenu) {
  // Each of the three forms returns false: parent steps with either separator, and an absolute
  // path.
  for (const char* sub : {"..\\..\\Outside", "a/../../Outside", "/tmp/Outside"}) {
    SCOPED_TRACE(sub);
    EXPECT_FALSE(product_.CreateProgramShortcut("Client", sub, "", "", app_ + "ZephEvenue"));
  }
  EXPECT_FALSE(DirectoryExists(drive_ + "/Start Menu/Outside"));
  EXPECT_FALSE(DirectoryExists(drive_ + "/Outside"));
}

// With an empty title, the name comes from the target's file name without its extension, with
// ".Lnk" appended: Hostela.exe gives Hostela.Lnk and Hostela.desktop.
TEST_F(ShortcutUtilsTest, UnnamedLinkTakesTheTargetsName) {
  CreateShortcut(app_ + "Hostela.exe", "", "", "", TShortcutLocation::slDesktop, "", "");
  CreateShortcut(app_ + "ZephEvenue", "", "", "", TShortcutLocation::slDesktop, "", "");
  EXPECT_TRUE(FileExists(Desktop() + "Hostela.Lnk"));
  EXPECT_TRUE(FileExists(Desktop() + "ZephEvenue.Lnk"));
  EXPECT_TRUE(FileExists(Desktop() + "Hostela.desktop"));
}

}  // namespace
}  // namespace velmora
