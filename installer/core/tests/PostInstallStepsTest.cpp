/*
 * Checks two post-install steps of TInstallMgr, UpdateShortcuts and DoSetAutoStart, against a
 * sandbox with a main product and a tool product whose description is written to syscfg.xml in the
 * work folder. SetUp creates the program files and points the desktop at the sandbox, and Describe
 * writes the XML with extra elements for each product. Each test then builds a TInstallMgr on the
 * work folder and checks the .lnk fields, the Run registry key and what the step recorded in
 * uninstall_. Tests that need auto-start elements read the XML back and insert them, so Describe
 * must run first.
 */
#include <cstdlib>
#include <string>

#include "InstallUtils.h"
#include "LnkInfo.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ScriptedUi.h"
#include "ShellFolders.h"
#include "Text.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

using velmora::testing::LnkInfoFields;

// Two installed products, as the package steps leave them, and their description.
class PostInstallSteps : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The desktop folder is taken from this variable, so links land inside the sandbox; TearDown
    // unsets it so later tests do not inherit it.
    setenv("XDG_DESKTOP_DIR", (dir_ + "Desktop").c_str(), 1);
    work_ = dir_ + "setup_RES/";
    main_ = dir_ + "Program Files/维墨/";
    tool_ = main_ + "Tools/";
    // Empty files are enough, because the steps only need the targets to exist and the tests
    // compare paths, not contents.
    for (const std::string& file : {main_ + "bin/Hostela", main_ + "app.ico", tool_ + "tool"}) {
      ForceDirectories(ExtractFilePath(file));
      WriteFileBytes(file, "");
    }
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

  // The extra text goes after each product's regInfo and inside its mainProduct or product
  // element. Both products share the same code, and only their name and installPath differ.
  void Describe(const std::string& mainExtra, const std::string& toolExtra) {
    auto product = [](const std::string& name, const std::string& folder, const std::string& extra) {
      return "<regInfo doReg=\"1\"><name>" + name + "</name><code>07380100010000</code><installPath>" + folder +
             "</installPath><title>t</title><version>1</version></regInfo>" + extra;
    };
    // The text is converted with Utf8ToAnsi, the same encoding the tests undo with AnsiToUtf8
    // before they edit the file.
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root><system><areaCode>440000</areaCode></system>"
                      "<mainProduct>" + product("rnwqtbe", main_, mainExtra) + "</mainProduct>"
                      "<products><product>" + product("tool", tool_, toolExtra) + "</product></products>"
                      "<startups/></root>";
    ForceDirectories(work_);
    WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  }

  // exe uses backslashes and is relative to the product's folder, so "bin\\Hostela" resolves to
  // main_ + "bin/Hostela".
  static std::string Shortcut(const std::string& title, const std::string& exe, const std::string& more = "") {
    return "<shortcut><title>" + title + "</title><exe>" + exe + "</exe>" + more + "</shortcut>";
  }

  std::string Desktop() const { return dir_ + "Desktop/"; }
  // The start menu sits under drive_, while the desktop sits under dir_.
  std::string Programs() const { return drive_ + "/Start Menu/Programs/"; }

  std::string work_, main_, tool_;
  velmora::testing::TestWindowThread window_;
  velmora::testing::ScriptedPrompts prompts_;
  // Starts with no entries. TInstallMgr records the shortcuts it handles into it, and the tests
  // read them back.
  TUninstallCfg uninstall_{TUninstallCfg::Empty{}};
};

// Links are made for both products, but only the main product's shortcuts reach the uninstall
// record.
TEST_F(PostInstallSteps, ShortcutsOfEveryProductOnlyTheMainOnesRecorded) {
  Describe("<desktopShortcuts>" + Shortcut("电子税务局", "bin\\Hostela", "<icon>app.ico</icon><cmdLine>-desk</cmdLine>") +
               Shortcut("bad:title", "bin\\Hostela") + "</desktopShortcuts>"
               "<programShortcuts>" + Shortcut("电子税务局", "bin\\Hostela", "<programDir>维墨软件</programDir><icon>none.ico</icon>") +
               "</programShortcuts>",
           "<desktopShortcuts>" + Shortcut("工具", "tool") + "</desktopShortcuts>");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(mgr.UpdateShortcuts());

  auto desk = LnkInfoFields(Desktop() + "电子税务局.lnk");
  EXPECT_EQ(desk["Local path"], main_ + "bin/Hostela");
  EXPECT_EQ(desk["Working directory"], main_ + "bin/");
  EXPECT_EQ(desk["Command line arguments"], "-desk");
  EXPECT_EQ(desk["Icon location"], main_ + "app.ico");
  // A title with ':' cannot be saved, so no link is made, yet the step still succeeds and the
  // record keeps the title (see the second desktop entry).
  EXPECT_FALSE(FileExists(Desktop() + "bad:title.lnk"));
  auto menu = LnkInfoFields(Programs() + "维墨软件/电子税务局.lnk");
  EXPECT_EQ(menu["Local path"], main_ + "bin/Hostela");
  // none.ico is not in the install folder, so the link gets no icon field.
  EXPECT_EQ(menu.count("Icon location"), 0u) << "an icon missing from the install folder is left out";
  EXPECT_EQ(LnkInfoFields(Desktop() + "工具.lnk")["Local path"], tool_ + "tool");

  // The count is 2 because both entries are the main product's desktop shortcuts; the tool's 工具
  // link exists but is not recorded.
  ASSERT_EQ(uninstall_.desktopShortcuts.size(), 2u);
  EXPECT_EQ(uninstall_.desktopShortcuts[0].title, "电子税务局");
  EXPECT_EQ(uninstall_.desktopShortcuts[0].target, main_ + "bin/Hostela");
  EXPECT_EQ(uninstall_.desktopShortcuts[1].title, "bad:title");
  ASSERT_EQ(uninstall_.programShortcuts.size(), 1u);
  EXPECT_EQ(uninstall_.programShortcuts[0].programDir, "维墨软件");
}

// A programDir that leads out of the menu makes the step fail at once. B, which comes after A, and
// the tool's shortcut are never made, and nothing is recorded.
TEST_F(PostInstallSteps, ShortcutThatCannotBeMadeEndsTheStep) {
  Describe("<programShortcuts>" + Shortcut("A", "bin\\Hostela", "<programDir>..\\..\\out</programDir>") +
               Shortcut("B", "bin\\Hostela") + "</programShortcuts>",
           "<desktopShortcuts>" + Shortcut("工具", "tool") + "</desktopShortcuts>");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  EXPECT_FALSE(mgr.UpdateShortcuts());
  EXPECT_FALSE(FileExists(Programs() + "B.lnk"));
  EXPECT_FALSE(FileExists(Desktop() + "工具.lnk"));
  EXPECT_TRUE(uninstall_.programShortcuts.empty());
}

TEST_F(PostInstallSteps, AutoStartValuesQuoteTheProgram) {
  Describe("", "");
  std::string xml = AnsiToUtf8(ReadFileBytes(work_ + "syscfg.xml"));
  // find returns the first installPath, which belongs to the main product because it comes first
  // in the XML.
  size_t at = xml.find("</installPath>") + std::string("</installPath>").size();
  xml.insert(at, "<autoLaunchExe>bin\\Hostela</autoLaunchExe><autoLaunchCmdLine>hide</autoLaunchCmdLine>");
  WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(mgr.DoSetAutoStart());

  auto run = RegistryKey::Open(RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", RegAccess::Read);
  ASSERT_TRUE(run);
  // The value is named after the product, and the program path is quoted before its arguments, so
  // the value reads "<main_>bin/Hostela" followed by " hide". The tool has no autoLaunchExe, so it
  // gets no value.
  EXPECT_EQ(run->ReadString("rnwqtbe"), "\"" + main_ + "bin/Hostela\" hide");
  EXPECT_FALSE(run->ValueExists("tool"));
}

// A target that does not exist is skipped without failing the step. The other shortcuts are still
// made and recorded.
TEST_F(PostInstallSteps, ProgramNotFoundMakesNoShortcutAndNoAutoStartValue) {
  Describe("<desktopShortcuts>" + Shortcut("缺失", "bin\\Missing") + Shortcut("电子税务局", "bin\\Hostela") +
               "</desktopShortcuts><programShortcuts>" + Shortcut("缺失", "bin\\Missing", "<programDir>维墨</programDir>") +
               "</programShortcuts>",
           "");
  std::string xml = AnsiToUtf8(ReadFileBytes(work_ + "syscfg.xml"));
  xml.insert(xml.find("</installPath>") + std::string("</installPath>").size(),
             "<autoLaunchExe>bin\\Missing</autoLaunchExe><autoLaunchCmdLine>hide</autoLaunchCmdLine>");
  WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(mgr.UpdateShortcuts());
  EXPECT_FALSE(FileExists(Desktop() + "缺失.lnk"));
  EXPECT_FALSE(FileExists(Programs() + "维墨/缺失.lnk"));
  EXPECT_TRUE(FileExists(Desktop() + "电子税务局.lnk"));
  ASSERT_EQ(uninstall_.desktopShortcuts.size(), 1u);
  EXPECT_EQ(uninstall_.desktopShortcuts[0].title, "电子税务局");
  EXPECT_TRUE(uninstall_.programShortcuts.empty());

  // The step still reports success, but writes no value for a missing program. The Run key may not
  // exist at all, so either case passes.
  EXPECT_TRUE(mgr.DoSetAutoStart());
  auto run = RegistryKey::Open(RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", RegAccess::Read);
  EXPECT_FALSE(run && run->ValueExists("rnwqtbe"));
}

}  // namespace
}  // namespace velmora
