#include "DesktopEntry.h"

#include "DesktopEntryCheck.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Sandbox.h"
#include "UserFolders.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

class DesktopEntryTest : public testing::SandboxTest {};

// The entry is started as the desktop starts it (gio), so the quoting is checked by another
// reader than ours: the probe reports its folder and arguments.
TEST_F(DesktopEntryTest, DesktopStartsTheTargetWithItsArgumentsInItsFolder) {
  const std::string folder = dir_ + "程序 $目录/";
  ASSERT_TRUE(ForceDirectories(folder));
  std::filesystem::copy_file(testing::ProbePath(), folder + "Zeph \"Evenue\"");
  ShellLink link;
  link.path = folder + "Zeph \"Evenue\"";
  link.arguments = R"(-a "x y" 税务 50% back\slash "q\"uote" $HOME `id` C:\dir\)";
  link.workingDirectory = folder;
  link.iconLocation = folder + "客户端.ico";
  ASSERT_TRUE(SaveDesktopEntry(link, dir_, "维墨 税务 (客户端)"));
  const std::string entry = dir_ + "维墨 税务 (客户端).desktop";
  EXPECT_EQ(testing::DesktopFileProblems(entry), "");
  struct stat st {};
  ASSERT_EQ(stat(entry.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "desktops start only executable launchers";

  const std::string report = dir_ + "report";
  std::string out;
  ASSERT_EQ(testing::RunProgram("/usr/bin/gio", {"launch", entry}, &out,
                                {"VELMORA_PROBE_REPORT=" + report}),
            0)
      << out;
  ASSERT_TRUE(testing::WaitForFile(report));
  std::ifstream in(report);
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("fd=")) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"cwd=" + ExcludeTrailingPathDelimiter(folder),
                                            "arg=-a", "arg=x y", "arg=税务", "arg=50%",
                                            "arg=back\\slash", "arg=q\"uote", "arg=$HOME",
                                            "arg=`id`", "arg=C:\\dir\\"}));
}

TEST_F(DesktopEntryTest, EntryNamesTitleAndIconAndIsLeftOutWithoutATarget) {
  ShellLink link;
  link.path = dir_ + "program";
  ASSERT_TRUE(SaveDesktopEntry(link, dir_, "Plain"));
  const std::string text = ReadFileBytes(dir_ + "Plain.desktop");
  EXPECT_NE(text.find("\nName=Plain\n"), std::string::npos) << text;
  // The running program's windows are grouped under the launcher by their class.
  EXPECT_NE(text.find("\nStartupWMClass=program\n"), std::string::npos) << text;
  link.path = dir_ + "Hostela.exe";
  EXPECT_NE(EncodeDesktopEntry(link, "T").find("\nStartupWMClass=Hostela\n"), std::string::npos);
  link.path = dir_ + "program";
  EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
  EXPECT_EQ(text.find("Path="), std::string::npos) << text;
  EXPECT_EQ(testing::DesktopFileProblems(dir_ + "Plain.desktop"), "");

  link.path.clear();  // a shortcut whose program was not found starts nothing
  EXPECT_FALSE(SaveDesktopEntry(link, dir_, "Empty"));
  link.path = dir_ + "program";
  for (const char* title : {"a/b", "a:b", "..", ""}) EXPECT_FALSE(SaveDesktopEntry(link, dir_, title)) << title;
  EXPECT_FALSE(FileExists(dir_ + "Empty.desktop"));
}

// A Wayland window is grouped under the entry whose id it carries: the shell finds the menu entry
// that starts a program in its folder and names its class.
TEST_F(DesktopEntryTest, InstalledEntryIdIsThePathBelowTheMenu) {
  const std::string menu = UserApplicationsDir();
  ShellLink link;
  link.path = dir_ + "prog/ZephEvenue";
  link.workingDirectory = dir_ + "prog/";
  EXPECT_EQ(InstalledDesktopEntryId(dir_ + "prog/", "Hostela"), "");
  ASSERT_TRUE(ForceDirectories(menu + "电子税务局/"));
  ASSERT_TRUE(SaveDesktopEntry(link, menu + "电子税务局/", "电子税务局", "Hostela"));
  ASSERT_TRUE(SaveDesktopEntry(link, menu, "Other class", "ZephEvenue"));
  ShellLink elsewhere = link;
  elsewhere.workingDirectory = dir_ + "other/";
  ASSERT_TRUE(SaveDesktopEntry(elsewhere, menu, "Another installation", "Hostela"));
  EXPECT_EQ(InstalledDesktopEntryId(dir_ + "prog", "Hostela"), "电子税务局-电子税务局");
  EXPECT_EQ(InstalledDesktopEntryId(dir_ + "prog/", "ZephEvenue"), "Other class");
  EXPECT_EQ(InstalledDesktopEntryId(dir_ + "other/", "Hostela"), "Another installation");
  EXPECT_EQ(InstalledDesktopEntryId(dir_ + "prog/", "Uninstall"), "");
}

}  // namespace
}  // namespace velmora
