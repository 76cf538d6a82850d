#include "FileUpdate.h"
#include "FontSandbox.h"
#include "Fonts.h"
#include "Paths.h"
#include "Sandbox.h"
#include "StartRecord.h"
#include "Text.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace velmora::standins {
namespace {

using velmora::testing::BinDir;
using velmora::testing::RunProgram;

// Inherits the sandbox fixture unchanged; dir_ and drive_ come from it.
class StandInsTest : public velmora::testing::SandboxTest {};

TEST_F(StandInsTest, EachStartIsRecordedWithItsArguments) {
  // Each from a folder of its own: beside the built programs the launcher would find the shell.
  ASSERT_TRUE(ForceDirectories(dir_ + "alone/"));
  for (const char* program : {"Wardkeeper", "ZephEvenue"}) {
    SCOPED_TRACE(program);
    std::filesystem::copy_file(BinDir() + program, dir_ + "alone/" + program);
    // The second argument has a space and non-ASCII text, so the test shows that arguments reach
    // the record whole, not split or re-encoded.
    ASSERT_EQ(RunProgram(dir_ + "alone/" + program, {"-install", "维墨 税务"}), 0);
    ASSERT_EQ(RunProgram(dir_ + "alone/" + program, {}), 0);
    // Records are read by program name, so the two programs' records stay apart. Each program
    // starts twice, which gives exactly two records.
    auto starts = ReadStartRecords(program);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{"-install", "维墨 税务"}));
    EXPECT_TRUE(starts[1].args.empty());
    // Only the year is compared against the current time, and the second start must not come
    // before the first.
    EXPECT_EQ(starts[0].time.year, Now().year);
    EXPECT_GE(MillisecondsBetween(starts[0], starts[1]), 0);
  }
  // The start records live under the sandbox drive, one file per program.
  EXPECT_TRUE(FileExists(drive_ + "/Velmora/StandIns/Wardkeeper.starts"));
}

// The client launcher installed into a folder, with or without a shell beside it (a script that
// notes its arguments and ends with 3).
TEST_F(StandInsTest, TheLauncherRunsTheShellBesideItWithItsArgumentsAndRecordsItsEnd) {
  // Runs the launcher once with no shell beside it and once with one.
  for (const bool withShell : {false, true}) {
    SCOPED_TRACE(withShell ? "shell beside it" : "no shell");
    const std::string folder = dir_ + (withShell ? "with/" : "without/");
    ASSERT_TRUE(ForceDirectories(folder));
    std::filesystem::copy_file(BinDir() + "ZephEvenue", folder + "ZephEvenue");
    if (withShell) {
      // The script writes its arguments, each followed by '|', to an args file in its own folder
      // and exits with 3.
      WriteFileBytes(folder + "Hostela", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
      // owner_all makes the script executable, so the launcher can run it.
      std::filesystem::permissions(folder + "Hostela", std::filesystem::perms::owner_all);
    }
    // The launcher itself ends with 0 in both cases, even when the shell returns 3.
    ASSERT_EQ(RunProgram(folder + "ZephEvenue", {"runmode=zqb", "二 词"}), 0);

    EXPECT_EQ(ReadStartRecords("ZephEvenue").back().args, (std::vector<std::string>{"runmode=zqb", "二 词"}));
    // The end record is read under the shell's name; an absent file reads as empty.
    const std::string ends = ReadFileIfPresent(EndRecordFile("Hostela")).value_or("");
    if (withShell) {
      EXPECT_EQ(ReadFileIfPresent(folder + "args").value_or(""), "runmode=zqb|二 词|");
      // The text from the first tab onward holds the exit code, 3, and the line end.
      EXPECT_EQ(ends.substr(ends.find('\t')), "\t3\n");
    } else {
      // Without a shell nothing is run, so no end record appears.
      EXPECT_EQ(ends, "");
    }
  }
}

// The font folder as the installer prepares it: the font installer, font files and the list.
class FontInstTest : public StandInsTest {
protected:
  void SetUp() override {
    StandInsTest::SetUp();
    // The FontSandbox is built after the base SetUp and destroyed again in TearDown.
    fontconfig_.emplace(dir_);
    fonts_ = dir_ + "Fonts/";
    ASSERT_TRUE(ForceDirectories(fonts_));
    std::filesystem::copy_file(BinDir() + "FontInst", fonts_ + "FontInst");
    // Both files are copies of one system font under different names, so only the list decides
    // which ones are installed.
    for (const char* name : {"维墨宋体.ttf", "Unlisted.ttf"})
      std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts_ + name);
    // This font lies outside the font folder; only the list's ../ entry points at it.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir_ + "Outside.ttf");
  }
  void TearDown() override { fontconfig_.reset(); }
  int Run() { return RunProgram(fonts_ + "FontInst", {}); }
  std::optional<velmora::testing::FontSandbox> fontconfig_;
  std::string fonts_;
};

TEST_F(FontInstTest, InstallsTheListedFontsForTheUserAndRefreshesTheCache) {
  WriteFileBytes(fonts_ + "fontinst.inf",
                 Utf8ToAnsi("[fonts]\r\n维墨宋体.ttf\r\nAbsent.ttf\r\n../Outside.ttf\r\n[other]\r\nUnlisted.ttf\r\n"));
  ASSERT_EQ(Run(), 0);

  EXPECT_TRUE(FileExists(UserFontDir() + "维墨宋体.ttf"));
  for (const char* name : {"Absent.ttf", "Outside.ttf", "Unlisted.ttf"}) EXPECT_FALSE(FileExists(UserFontDir() + name)) << name;
  std::string listed;
  // fc-list prints every font file it knows, which shows whether the cache refresh picked up the
  // new font.
  RunProgram("/usr/bin/fc-list", {":", "file"}, &listed);
  EXPECT_NE(listed.find(UserFontDir() + "维墨宋体.ttf"), std::string::npos) << listed;
  EXPECT_TRUE(DirectoryExists(dir_ + "cache/fontconfig"));
  // FontInst records its start once per run.
  EXPECT_EQ(ReadStartRecords("FontInst").size(), 1u);
}

TEST_F(FontInstTest, NoListInstallsNothing) {
  ASSERT_EQ(Run(), 0);
  // Without fontinst.inf the user font folder is not even created.
  EXPECT_FALSE(DirectoryExists(UserFontDir()));
  EXPECT_EQ(ReadStartRecords("FontInst").size(), 1u);
}

}  // namespace
}  // namespace velmora::standins
