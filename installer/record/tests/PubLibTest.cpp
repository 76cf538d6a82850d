/*
 * Tests the shared helpers inside a sandbox whose folders the fixture exposes as dir_ and drive_.
 * Covered are ZIP expansion and its exact error texts, the common folder, the update-service
 * folder search, recursive deletion and the fixed date pattern. The update-service test creates
 * the candidate places one after another, from the lowest priority to the highest, so each
 * expectation depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Paths.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ZipFixture.h"
#include "f_PubLib.h"

namespace velmora {
namespace {

using testing::BuildZip;

class PubLibTest : public testing::SandboxTest {};

TEST_F(PubLibTest, ExpandZipfileReportsEveryFailureWithItsReason) {
  // All cases expand into the same folder, so files from an earlier case stay in place for the
  // checks after the loop.
  const std::string out = dir_ + "out/";
  const struct {
    const char* what;
    std::string zip;
    bool result;
    const char* error;
  } cases[] = {
      {"complete", BuildZip({{"syscfg.xml", "<root/>"}, {"images/adv/1.png", "png"}}), true, ""},
      {"member outside", BuildZip({{"syscfg.xml", "<root/>"}, {"../evil", "x"}}), false,
       "[ExpandZipfile] 异常. ../evil: refused, its path leaves the destination folder"},
      {"bad crc", BuildZip({{.name = "7z.dll", .data = "lib", .badCrc = true}}), false,
       "[ExpandZipfile] 异常. 7z.dll: CRC error"},
      {"not a zip", "plain text", false, "[ExpandZipfile] 异常. No ZIP header found"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_ + "res.zip", c.zip);
    std::string error;
    EXPECT_EQ(ExpandZipfile(dir_ + "res.zip", out, error), c.result) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // This file was written by the "complete" case; the failing cases that follow do not remove it.
  EXPECT_EQ(ReadFileBytes(out + "images/adv/1.png"), "png");
  // Against out, "../evil" resolves to dir_ + "evil", so its absence shows the member was refused.
  EXPECT_FALSE(FileExists(dir_ + "evil"));
  std::string error;
  // A missing archive yields a false result and its own error text.
  EXPECT_FALSE(ExpandZipfile(dir_ + "none.zip", out, error));
  EXPECT_EQ(error, "[ExpandZipfile] 异常. Missing File");
}

TEST_F(PubLibTest, CommonDirLiesOnTheSystemDrive) {
  EXPECT_EQ(GetSystemDrive(), drive_);
  EXPECT_EQ(GetCommonDir(), drive_ + "/Velmora/Common/");
  EXPECT_TRUE(DirectoryExists(drive_ + "/Velmora/Common/"));
}

// Each place is taken only when its folder exists; the installer's own folder is the last resort.
TEST_F(PubLibTest, UpdateServiceDirTakesTheFirstPlaceThatExists) {
  const std::string service = dir_ + "service dir/", registered = dir_ + "registered/",
                    listed = dir_ + "listed/", fixed = drive_ + "/Velmora/ZephpEnvUpdate/";
  // With no other place present, the installer's own folder is the answer.
  EXPECT_EQ(FindUpdateServiceDir(), ProgramDir());

  ForceDirectories(fixed);
  EXPECT_EQ(FindUpdateServiceDir(), fixed);

  ForceDirectories(listed);
  ProfileFile(GetCommonDir() + "installpath.ini")
      .WriteString("07380100010000", "Apppath", " " + listed);
  EXPECT_EQ(FindUpdateServiceDir(), listed);

  ForceDirectories(registered);
  RegistryKey::Create(RegRoot::CurrentUser, "\\Software\\Velmora\\07380100010000")
      .WriteString("AppPath", ExcludeTrailingPathDelimiter(registered));
  EXPECT_EQ(FindUpdateServiceDir(), registered);

  RegistryKey svc = RegistryKey::Create(RegRoot::LocalMachine,
                                        "SYSTEM\\CurrentControlSet\\Services\\ZephUpdateService");
  // ImagePath names a program in a folder that does not exist, so the registry place still wins.
  svc.WriteString("ImagePath", "\"" + dir_ + "gone/svc.exe\" -service");
  EXPECT_EQ(FindUpdateServiceDir(), registered);
  ForceDirectories(service);
  // The quotes and the -service argument are stripped, leaving the folder of the quoted program.
  svc.WriteString("ImagePath", "\"" + service + "ZephUpdateService.exe\" -service");
  EXPECT_EQ(FindUpdateServiceDir(), service);
}

TEST_F(PubLibTest, DeleteDirRemovesEverythingButFollowsNoLink) {
  const std::string work = dir_ + "setup_RES/", outside = dir_ + "outside/";
  ForceDirectories(work + "Temp/deep/");
  ForceDirectories(outside);
  WriteFileBytes(outside + "keep.txt", "keep");
  WriteFileBytes(work + "Temp/deep/a.txt", "a");
  WriteFileBytes(work + "ro.txt", "r");
  // Read-only and hidden, this file must still be removed.
  std::filesystem::permissions(work + "ro.txt", std::filesystem::perms::owner_read);
  SetHidden(work + "ro.txt", true);
  // A link leading out of the tree; deleting it must leave outside/keep.txt in place.
  std::filesystem::create_directory_symlink(outside, work + "link");
  DeleteDir(work);
  // symlink_status counts a dangling entry as still existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(work)));
  EXPECT_EQ(ReadFileBytes(outside + "keep.txt"), "keep");
  DeleteDir(work);  // gone already: nothing to do
}

TEST(PubLib, StrToDateTimeStdReadsTheFixedPattern) {
  const LocalDateTime d = StrToDateTimeStd("2026-12-15 09:05:07");
  EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
            (std::vector<int>{2026, 12, 15, 9, 5, 7}));
  const LocalDateTime dateOnly = StrToDateTimeStd("2024-02-29");
  EXPECT_EQ(dateOnly.day, 29);
  EXPECT_EQ(dateOnly.hour, 0);
  // Single-digit fields are accepted, and the seconds may be left out.
  EXPECT_EQ(StrToDateTimeStd("2026-1-5 8:30").minute, 30);
  // The bad inputs cover a wrong separator, month 13, February 29 in a non-leap year, hour 24, a
  // missing minute, trailing text and day-first order.
  for (const char* bad : {"", "2026/12/15", "2026-13-01", "2025-02-29", "2026-12-15 24:00:00",
                          "2026-12-15 10", "2026-12-15x", "15-12-2026"})
    EXPECT_THROW(StrToDateTimeStd(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace velmora
