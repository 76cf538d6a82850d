/*
 * Checks how TSysConfig loads the GBK-encoded installer description and what values it holds
 * afterwards. Each test writes kDescription, or a copy changed by Changed, into a working folder
 * and loads it through Load. A changed copy differs from the full description in one snippet only.
 * The cases cover value rules for flags, colours and defaults, and missing sections that stop the
 * load but keep what was already read. They also cover entity handling, %INSTALLPATH% resolution
 * across products, and where FindExeFile looks for programs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Paths.h"
#include "Sandbox.h"
#include "SysConfigUtils.h"
#include "Text.h"

namespace velmora {
namespace {

// Shaped like the shipped description; cases change one snippet of it.
const std::string kDescription = R"(<?xml version="1.0" encoding="GBK"?>
<root>
  <system>
    <adv><interval>5000</interval><advImagePath>images\adv</advImagePath></adv>
    <fonts>
      <font><name>宋体</name><url>http://fonts.test/simsun.7z</url></font>
      <!-- the second font -->
      <other>skipped</other>
      <FONT><name>黑体</name><url>http://fonts.test/simhei.7z</url></FONT>
    </fonts>
    <themeColor> $00D47413 </themeColor>
    <hotGatherTheme>install</hotGatherTheme>
    <areaCode>4400</areaCode>
    <areaName>广东</areaName>
    <defaultInstallPath>%sysdriver%\Velmora\rnwqtbe\</defaultInstallPath>
  </system>
  <mainProduct>
    <regInfo doReg="1">
      <name>rnwqtbe</name><code>07380100010000</code><regDir>07380100010000</regDir>
      <installPath>%INSTALLPATH%</installPath><title>电子税务局</title><version>2.0.013</version>
      <uninstall>%INSTALLPATH%uninst.exe</uninstall>
      <autoLaunchExe>%InstallPath%Hostela.exe</autoLaunchExe><autoLaunchCmdLine>-silent</autoLaunchCmdLine>
      <canUninstall>false</canUninstall>
      <uninstallFiles><uninstallFile> a.ini </uninstallFile><uninstallFile> </uninstallFile><uninstallFile>Config\b.cfg</uninstallFile></uninstallFiles>
      <uninstallDirs><uninstallDir>Cache</uninstallDir></uninstallDirs>
    </regInfo>
    <package><url>http://dl.test/%AREACODE%/main.7z</url><zipFile>%AppPath%main.7z</zipFile><bakUrl>http://bak.test/main.7z</bakUrl></package>
    <desktopShortcuts>
      <shortcut><exe>Hostela.exe</exe><icon>logo.ico</icon><title>电子税务局</title><cmdLine>runmode=zqb</cmdLine></shortcut>
      <!-- comment between shortcuts -->
      <note>not a shortcut</note>
      <shortcut><exe>%INSTALLPATH%Help.exe</exe><title>帮助</title></shortcut>
    </desktopShortcuts>
    <programShortcuts>
      <shortcut><exe>Hostela.exe</exe><title>电子税务局</title><programDir>Velmora\税务</programDir></shortcut>
    </programShortcuts>
  </mainProduct>
  <products>
    <product>
      <regInfo><name>cef</name><code>07380100020000</code><installPath>%SYSDRIVER%\Velmora\cef\</installPath></regInfo>
      <package><zipFile>%apppath%\cef.7z</zipFile></package>
    </product>
    <product><regInfo><name>plain</name></regInfo></product>
  </products>
  <startups>
    <startup><exe>Keyscribe.exe</exe><cmdLine>-r</cmdLine><whenExec>weAfterSetupFinished</whenExec><waitfor>1</waitfor></startup>
    <startup><exe>Launcher.exe</exe><whenExec>weAfterExitSetup</whenExec></startup>
  </startups>
</root>
)";

// Only the first occurrence is replaced. A snippet that is not found fails the current test with
// the snippet in the message, and the text is returned unchanged.
std::string Changed(std::string text, const std::string& from, const std::string& to) {
  size_t p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

class SysConfigTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    work_ = dir_ + "setup_RES/";
    // Two images are written in reverse name order next to a subfolder, so the reading test can
    // expect a list sorted by name with folders left out.
    ForceDirectories(work_ + "images/adv/sub/");
    WriteFileBytes(work_ + "images/adv/2.png", "p");
    WriteFileBytes(work_ + "images/adv/1.png", "p");
  }
  // Writes the text in GBK, as the description ships, and loads it.
  bool Load(TSysConfig& cfg, const std::string& utf8) {
    WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(utf8));
    // %AppPath% in zipFile and advImagePath resolves against this folder.
    cfg.SetAppPath(work_);
    return cfg.LoadFromFile(work_ + "syscfg.xml");
  }
  std::string work_;
};

TEST_F(SysConfigTest, ReadsTheWholeDescriptionFromGbk) {
  TSysConfig cfg(work_);
  ASSERT_TRUE(Load(cfg, kDescription));
  // The system drive comes from the sandbox, not from the description.
  EXPECT_EQ(cfg.systemDrive, drive_);

  const TSystemInfo& sys = cfg.systemInfo;
  EXPECT_EQ(sys.advInfo.interval, 5000);
  EXPECT_EQ(sys.advInfo.images,
            (std::vector<std::string>{work_ + "images/adv/1.png", work_ + "images/adv/2.png"}));
  // The <FONT> in capitals is counted, while the comment and the <other> element between the fonts
  // are skipped.
  ASSERT_EQ(sys.fonts.size(), 2u);
  EXPECT_EQ(sys.fonts[0].name, "宋体");
  EXPECT_EQ(sys.fonts[1].url, "http://fonts.test/simhei.7z");
  // The blanks around "$00D47413" are trimmed, and the "$" marks hexadecimal.
  EXPECT_EQ(sys.themeColor, 0x00D47413u);  // red 0x13, green 0x74, blue 0xD4
  EXPECT_EQ(sys.areaName, "广东");
  EXPECT_EQ(sys.areaCode, "4400");
  EXPECT_EQ(sys.hotGatherTheme, "install");
  // %sysdriver%, in any letter case, becomes the drive, and backslashes become '/'.
  EXPECT_EQ(sys.defaultInstallPath, drive_ + "/Velmora/rnwqtbe/");

  // The main product comes first, followed by the two products under <products>.
  ASSERT_EQ(cfg.products.size(), 3u);
  const TProductInfo& main = *cfg.MainProduct();
  EXPECT_TRUE(main.regInfo.doReg);
  EXPECT_FALSE(main.regInfo.canUninstall);
  EXPECT_EQ(main.regInfo.title, "电子税务局");
  EXPECT_EQ(main.regInfo.version, "2.0.013");
  EXPECT_EQ(main.regInfo.autoLaunchCmdLine, "-silent");
  // Each entry is trimmed, the blank entry is dropped, and backslashes become '/'.
  EXPECT_EQ(main.regInfo.uninstallFiles, (std::vector<std::string>{"a.ini", "Config/b.cfg"}));
  EXPECT_EQ(main.regInfo.uninstallDirs, (std::vector<std::string>{"Cache"}));
  // %AREACODE% is left as it is in the url when the description loads.
  EXPECT_EQ(main.package.url, "http://dl.test/%AREACODE%/main.7z");
  EXPECT_EQ(main.package.zipFile, work_ + "main.7z");
  EXPECT_EQ(main.package.bakUrl, "http://bak.test/main.7z");
  ASSERT_EQ(main.desktopShortcuts.size(), 2u);
  EXPECT_EQ(main.desktopShortcuts[0].cmdLine, "runmode=zqb");
  EXPECT_EQ(main.desktopShortcuts[1].title, "帮助");
  ASSERT_EQ(main.programShortcuts.size(), 1u);
  EXPECT_EQ(main.programShortcuts[0].programDir, "Velmora/税务");
  // The configuration's install path is the main product's installPath text, with its macro still
  // in place.
  EXPECT_EQ(cfg.installPath, "%INSTALLPATH%");

  EXPECT_EQ(cfg.products[1].regInfo.installPath, drive_ + "/Velmora/cef/");
  EXPECT_EQ(cfg.products[1].package.zipFile,
            work_ + "/cef.7z");  // the doubled separator is harmless
  EXPECT_TRUE(cfg.products[1].regInfo.canUninstall);
  // When they are absent, canUninstall defaults to true and doReg to false.
  EXPECT_FALSE(cfg.products[1].regInfo.doReg);

  ASSERT_EQ(cfg.startups.size(), 2u);
  EXPECT_EQ(cfg.startups[0].exe, "Keyscribe.exe");
  EXPECT_EQ(cfg.startups[0].cmdLine, "-r");
  EXPECT_TRUE(cfg.startups[0].waitfor);
  EXPECT_EQ(cfg.startups[1].whenExec, "weAfterExitSetup");
  EXPECT_FALSE(cfg.startups[1].waitfor);
}

TEST_F(SysConfigTest, ValueRules) {
  using Check = std::function<void(const TSysConfig&)>;
  auto doReg = [](bool want) {
    return Check([want](const TSysConfig& c) { EXPECT_EQ(c.products[0].regInfo.doReg, want); });
  };
  auto canUninstall = [](bool want) {
    return Check(
        [want](const TSysConfig& c) { EXPECT_EQ(c.products[0].regInfo.canUninstall, want); });
  };
  auto waitfor = [](bool want) {
    return Check([want](const TSysConfig& c) { EXPECT_EQ(c.startups[0].waitfor, want); });
  };
  auto color = [](TColor want) {
    return Check([want](const TSysConfig& c) { EXPECT_EQ(c.systemInfo.themeColor, want); });
  };
  // Each case below replaces one of these snippets, or another snippet from the description, and
  // checks one field.
  const std::string reg = R"(<regInfo doReg="1">)", can = "<canUninstall>false</canUninstall>",
                    wait = "<waitfor>1</waitfor>", theme = "<themeColor> $00D47413 </themeColor>";
  // The rules the cases pin down: doReg is true only for "1". canUninstall is false only for
  // "false" in any letter case, and true when empty or missing. waitfor is true only for an exact
  // "1", so " 1" is false. themeColor accepts decimal numbers and colour names in any letter case,
  // and gives 0 when blank or unrecognised without failing the load. An empty interval gives 3000,
  // and a missing advImagePath still lists the default images.
  const struct {
    std::string from, to;
    Check check;
  } cases[] = {
      {reg, R"(<regInfo doReg="0">)", doReg(false)},
      {reg, R"(<regInfo doReg="yes">)", doReg(false)},
      {reg, R"(<regInfo doReg="true">)", doReg(false)},
      {reg, "<regInfo>", doReg(false)},
      {can, "<canUninstall>FALSE</canUninstall>", canUninstall(false)},
      {can, "<canUninstall>no</canUninstall>", canUninstall(true)},
      {can, "<canUninstall></canUninstall>", canUninstall(true)},
      {can, "", canUninstall(true)},
      {wait, "<waitfor> 1</waitfor>", waitfor(false)},
      {wait, "<waitfor>true</waitfor>", waitfor(false)},
      {wait, "<waitfor>2</waitfor>", waitfor(false)},
      {theme, "<themeColor>16711680</themeColor>", color(0xFF0000)},
      {theme, "<themeColor>clSkyBlue</themeColor>", color(0xF0CAA6)},
      {theme, "<themeColor>  </themeColor>", color(0)},
      {theme, "<themeColor>clBtnFace</themeColor>", color(0x8000000F)},
      {theme, "<themeColor>clwindow</themeColor>", color(0x80000005)},
      {theme, "<themeColor>clNoSuchColour</themeColor>", color(0)},  // the default; the load goes on
      {theme, "<themeColor>blue</themeColor>", color(0)},
      {"<interval>5000</interval>", "<interval></interval>",
       [](const TSysConfig& c) { EXPECT_EQ(c.systemInfo.advInfo.interval, 3000); }},
      {"<advImagePath>images\\adv</advImagePath>", "<advImagePath>%APPPATH%</advImagePath>",
       [](const TSysConfig& c) { EXPECT_TRUE(c.systemInfo.advInfo.images.empty()); }},
      {"<advImagePath>images\\adv</advImagePath>", "",
       [](const TSysConfig& c) { EXPECT_EQ(c.systemInfo.advInfo.images.size(), 2u); }},
  };
  // Each case loads into a fresh TSysConfig, and SCOPED_TRACE labels any failure with the
  // replacement text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    TSysConfig cfg(work_);
    ASSERT_TRUE(Load(cfg, Changed(kDescription, c.from, c.to)));
    c.check(cfg);
  }
  // System colours keep their names where they are written, and show as the system shows them.
  EXPECT_EQ(ColorToString(0x8000000F), "clBtnFace");
  EXPECT_EQ(StringToColor("clHighlight"), 0x8000000Du);
  // 0x8000000F is the system colour with index 15, which ColorToRGB looks up as 0xF0F0F0.
  EXPECT_EQ(ColorToRGB(0x8000000F), 0xF0F0F0u);
  // A colour without the system flag comes back with only its low 24 bits.
  EXPECT_EQ(ColorToRGB(0x00D47413), 0x00D47413u);
}

TEST_F(SysConfigTest, MissingPartsStopTheLoadKeepingWhatWasRead) {
  // Each section is cut from its indented opening tag to the next section's opening tag, so
  // removing it removes the whole section.
  const std::string main =
      kDescription.substr(kDescription.find("  <mainProduct>"),
                          kDescription.find("  <products>") - kDescription.find("  <mainProduct>"));
  const std::string products =
      kDescription.substr(kDescription.find("  <products>"),
                          kDescription.find("  <startups>") - kDescription.find("  <products>"));
  const std::string startups =
      kDescription.substr(kDescription.find("  <startups>"),
                          kDescription.find("</root>") - kDescription.find("  <startups>"));
  // For each case: the expected load result, the counts of products, startups and fonts, the
  // advert interval, and the exact LoadError text.
  const struct {
    const char* what;
    std::string text;
    bool result;
    size_t products, startups, fonts;
    int interval;
    const char* error;
  } cases[] = {
      {"no system", Changed(Changed(kDescription, "<system>", "<sys>"), "</system>", "</sys>"),
       false, 0, 0, 0, 3000, "未找到 system 节点."},
      {"no main product", Changed(kDescription, main, ""), false, 0, 0, 2, 5000,
       "异常.未找到主产品信息."},
      {"no products", Changed(kDescription, products, ""), false, 1, 0, 2, 5000,
       "未找到 products 节点."},
      {"no startups", Changed(kDescription, startups, ""), true, 3, 0, 2, 5000, ""},
      {"interval abc", Changed(kDescription, "<interval>5000", "<interval>abc"), false, 0, 0, 0,
       3000, "[TSysConfig.LoadFromFile] 异常. 'abc' is not a valid integer value"},
      {"unknown colour (the default is kept)", Changed(kDescription, "$00D47413", "bluish"), true, 3, 2, 2,
       5000, ""},
      {"not well-formed", Changed(kDescription, "</root>", "</rot>"), false, 0, 0, 0, 3000,
       "[TSysConfig.LoadFromFile] 异常. Opening and ending tag mismatch: root line 2 and rot"},
  };
  // The counts show that reading stops where the fault lies. Without the main product, the system
  // part (two fonts, interval 5000) is already read. A bad interval throws before the fonts are
  // read, so only defaults remain. A missing startups section still loads successfully.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSysConfig cfg(work_);
    EXPECT_EQ(Load(cfg, c.text), c.result);
    EXPECT_EQ(cfg.products.size(), c.products);
    EXPECT_EQ(cfg.startups.size(), c.startups);
    EXPECT_EQ(cfg.systemInfo.fonts.size(), c.fonts);
    EXPECT_EQ(cfg.systemInfo.advInfo.interval, c.interval);
    EXPECT_EQ(cfg.LoadError(), c.error);
  }
  TSysConfig absent(work_);
  // A description file that does not exist makes the load return false.
  EXPECT_FALSE(absent.LoadFromFile(work_ + "none.xml"));
}

// An external entity that names a file, and an internal entity, both add nothing to the text. Only
// the predefined &amp; becomes '&', so the title reads "a&b".
TEST_F(SysConfigTest, EntitiesAreNeitherExpandedNorFetched) {
  WriteFileBytes(dir_ + "secret.txt", "SECRET");
  TSysConfig cfg(work_);
  const std::string doc = Changed(Changed(kDescription, "<root>",
                                          "<!DOCTYPE root [<!ENTITY ext SYSTEM \"" + dir_ +
                                              "secret.txt\"><!ENTITY in \"INNER\">]><root>"),
                                  "<title>电子税务局</title>", "<title>a&ext;&in;&amp;b</title>");
  // The load result is not checked here; only the title that was read counts.
  Load(cfg, doc);
  ASSERT_FALSE(cfg.products.empty());
  EXPECT_EQ(cfg.products[0].regInfo.title, "a&b");
}

TEST_F(SysConfigTest, InstallPathResolvesEachProductsOwnFolder) {
  TSysConfig cfg(work_);
  ASSERT_TRUE(Load(cfg, kDescription));
  // Products without an installPath of their own (products[2]) take the chosen folder. products[1]
  // keeps its own folder, and startup exes without a macro stay as they were.
  cfg.SetInstallPath("/opt/tax/");
  EXPECT_EQ(cfg.installPath, "/opt/tax/");
  const TRegInfo& main = cfg.products[0].regInfo;
  // The main product keeps the macro as its folder until the worker completes it, so that is
  // what replaces the macro in its own texts.
  EXPECT_EQ(main.installPath, "%INSTALLPATH%");
  EXPECT_EQ(main.uninstall, "%INSTALLPATH%uninst.exe");
  EXPECT_EQ(cfg.products[1].regInfo.installPath, drive_ + "/Velmora/cef/");
  EXPECT_EQ(cfg.products[2].regInfo.installPath, "/opt/tax/");
  EXPECT_EQ(cfg.startups[0].exe, "Keyscribe.exe");

  TSysConfig resolved(work_);
  // With the main product's installPath element removed, the main product follows the chosen
  // folder. %INSTALLPATH% in its uninstall, autoLaunchExe and shortcut exes then resolves to that
  // folder.
  ASSERT_TRUE(
      Load(resolved, Changed(kDescription, "<installPath>%INSTALLPATH%</installPath>", "")));
  resolved.SetInstallPath("/opt/tax/");
  const TProductInfo& p = resolved.products[0];
  EXPECT_EQ(p.regInfo.installPath, "/opt/tax/");
  EXPECT_EQ(p.regInfo.uninstall, "/opt/tax/uninst.exe");
  EXPECT_EQ(p.regInfo.autoLaunchExe, "/opt/tax/Hostela.exe");
  EXPECT_EQ(p.desktopShortcuts[1].exe, "/opt/tax/Help.exe");

  // Another folder chosen before installing (the first choice was not taken further): the
  // products without a folder of their own follow it.
  cfg.SetInstallPath("/srv/tax/");
  EXPECT_EQ(cfg.products[2].regInfo.installPath, "/srv/tax/");
  EXPECT_EQ(cfg.products[1].regInfo.installPath, drive_ + "/Velmora/cef/");
  // A second call resolves again from the texts as they were loaded, not from the first result, so
  // every path moves to the new folder.
  resolved.SetInstallPath("/srv/tax/");
  EXPECT_EQ(p.regInfo.installPath, "/srv/tax/");
  EXPECT_EQ(p.regInfo.uninstall, "/srv/tax/uninst.exe");
  EXPECT_EQ(p.desktopShortcuts[1].exe, "/srv/tax/Help.exe");
}

TEST_F(SysConfigTest, FindExeFilePrefersTheGivenPathThenTheWorkingFolder) {
  TSysConfig cfg(work_);
  cfg.SetAppPath(work_);
  const std::string install = dir_ + "install/";
  ForceDirectories(install);
  WriteFileBytes(work_ + "both.exe", "w");
  WriteFileBytes(install + "both.exe", "i");
  WriteFileBytes(install + "only.exe", "i");
  // A file in the working folder is chosen ahead of the same name in the given folder.
  EXPECT_EQ(cfg.FindExeFile("both.exe", install), work_ + "both.exe");
  EXPECT_EQ(cfg.FindExeFile("only.exe", install), install + "only.exe");
  // A full path that exists is returned as it is, whatever folder is given.
  EXPECT_EQ(cfg.FindExeFile(install + "only.exe", "/nowhere/"), install + "only.exe");
  // A name found in neither place gives an empty string.
  EXPECT_EQ(cfg.FindExeFile("none.exe", install), "");
  // A program the description calls "X.exe" is the file "X" here; the name as given comes first.
  WriteFileBytes(install + "Keyscribe", "i");
  // When the name as given is not found, it is tried again without its ".exe" ending, in any
  // letter case.
  EXPECT_EQ(cfg.FindExeFile("Keyscribe.exe", install), install + "Keyscribe");
  EXPECT_EQ(cfg.FindExeFile("Keyscribe.EXE", install), install + "Keyscribe");
}

}  // namespace
}  // namespace velmora
