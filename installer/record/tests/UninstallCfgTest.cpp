/*
 * Tests TUninstallCfg's round trip through its record file: SaveToFile writes an INI text in the
 * ANSI code page with CRLF line ends and a fixed section order, replacing what the file held, and
 * LoadFromFile reads the fields back. Further cases cover the colour spelling, a load that fails
 * part way, a missing folder, characters the code page lacks and a temporary file that cannot be
 * made.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

class UninstallRecord : public velmora::testing::SandboxTest {};

TEST_F(UninstallRecord, SavedAsAnsiIniInTheRecordsOrder) {
  TUninstallCfg cfg{TUninstallCfg::Empty{}};
  cfg.regDir = "07380100010000";
  cfg.name = "rnwqtbe";
  cfg.code = "07380100010000";
  cfg.title = "电子税务局";
  cfg.version = "2.0.013";
  cfg.areaCode = "440000";
  cfg.areaName = "广东";
  cfg.productCode = "07380100010000";
  cfg.hotGatherTheme = "";
  cfg.themeColor = 0;
  // Only the first two fields reach the file, as title=second field; the target paths are not
  // written, so each desktop shortcut's line ends in '='.
  cfg.desktopShortcuts = {{"电子税务局", "", "/x/Hostela"}, {"帮助", "", "/x/Help"}};
  cfg.programShortcuts = {{"电子税务局", "Velmora/税务", "/x/Hostela"}};
  // The duplicate "bin" is kept and each item is keyed by its index; "Log=1" comes back whole
  // because the value is everything after the key's '='.
  cfg.installedDirs = {"bin", "Cache", "bin", "Log=1"};
  cfg.installedFiles = {"bin/Hostela", "说明.txt"};
  std::string path = dir_ + "uninstall.dat";
  WriteFileBytes(path, "[stale]\r\nold=1\r\n");
  cfg.SaveToFile(path);

  // The expected text is converted from UTF-8, so the comparison is byte for byte against the ANSI
  // file; a zero themeColor is spelt clBlack.
  EXPECT_EQ(ReadFileBytes(path), Utf8ToAnsi(
      "[regInfo]\r\nregDir=07380100010000\r\nname=rnwqtbe\r\ncode=07380100010000\r\ntitle=电子税务局\r\n"
      "version=2.0.013\r\nareaCode=440000\r\nareaName=广东\r\nproductCode=07380100010000\r\n"
      "hotGatherTheme=\r\nthemeColor=clBlack\r\n"
      "[desktopShortcuts]\r\n电子税务局=\r\n帮助=\r\n"
      "[programShortcuts]\r\n电子税务局=Velmora/税务\r\n"
      "[installedDirs]\r\n0=bin\r\n1=Cache\r\n2=bin\r\n3=Log=1\r\n"
      "[installedFiles]\r\n0=bin/Hostela\r\n1=说明.txt\r\n"));

  TUninstallCfg back{TUninstallCfg::Empty{}};
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.title, "电子税务局");
  EXPECT_EQ(back.themeColor, 0u);
  EXPECT_EQ(back.installedDirs, cfg.installedDirs);  // "Log=1" keeps its suffix
  EXPECT_EQ(back.installedFiles, cfg.installedFiles);
  ASSERT_EQ(back.programShortcuts.size(), 1u);
  EXPECT_EQ(back.programShortcuts[0].programDir, "Velmora/税务");
  EXPECT_EQ(back.desktopShortcuts.size(), 2u);
}

TEST_F(UninstallRecord, ColoursAndLoadFailures) {
  TUninstallCfg cfg{TUninstallCfg::Empty{}};
  // A colour with no name is written as '$' and eight hex digits of the stored value, and loads
  // back to the same number.
  cfg.themeColor = 0x00D47413;
  cfg.SaveToFile(dir_ + "a.dat");
  TUninstallCfg back{TUninstallCfg::Empty{}};
  EXPECT_TRUE(back.LoadFromFile(dir_ + "a.dat"));
  EXPECT_EQ(back.themeColor, 0x00D47413u);
  EXPECT_NE(ReadFileBytes(dir_ + "a.dat").find("themeColor=$00D47413"), std::string::npos);

  // Loading stops at the empty themeColor: the name read before it stays set, LoadFromFile returns
  // false and lastError starts with the class and method tag.
  WriteFileBytes(dir_ + "b.dat", "[regInfo]\r\nname=kept\r\nthemeColor=\r\n[installedFiles]\r\n0=x\r\n");
  TUninstallCfg bad{TUninstallCfg::Empty{}};
  EXPECT_FALSE(bad.LoadFromFile(dir_ + "b.dat"));
  EXPECT_EQ(bad.name, "kept");
  EXPECT_EQ(bad.lastError.rfind("[TUninstallCfg.LoadFromFile] 异常. ", 0), 0u) << bad.lastError;

  // Saving into a folder that does not exist writes nothing and does not throw.
  cfg.SaveToFile(dir_ + "missing/uninstall.dat");
  EXPECT_FALSE(FileExists(dir_ + "missing/uninstall.dat"));
}

TEST_F(UninstallRecord, NamesTheCodePageCannotCarryAreWrittenLossilyAndAFailedSaveLeavesNoOlderRecord) {
  TUninstallCfg cfg{TUninstallCfg::Empty{}};
  // The four-byte sequence has no place in the code page and comes back from the file as one '?',
  // in the title, a shortcut title and a file name alike.
  cfg.title = "税务\xF0\x9F\x98\x80";
  cfg.desktopShortcuts = {{"图标\xF0\x9F\x98\x80", "", "/x/a"}};
  cfg.installedFiles = {"bin/Hostela", "文件\xF0\x9F\x98\x80.txt", "说明.txt"};
  const std::string path = dir_ + "uninstall.dat";
  WriteFileBytes(path, "[regInfo]\r\ntitle=older\r\n");
  cfg.SaveToFile(path);
  TUninstallCfg back{TUninstallCfg::Empty{}};
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.title, "税务?");
  ASSERT_EQ(back.desktopShortcuts.size(), 1u);
  EXPECT_EQ(back.desktopShortcuts[0].title, "图标?");
  EXPECT_EQ(back.installedFiles, (std::vector<std::string>{"bin/Hostela", "文件?.txt", "说明.txt"}));

  // The new record cannot be put in place: the older one goes, it does not stand for this one.
  std::filesystem::create_directory(path + "." + std::to_string(getpid()) + ".tmp");
  cfg.SaveToFile(path);
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace velmora
