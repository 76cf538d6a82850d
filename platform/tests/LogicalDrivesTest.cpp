/*
 * Tests the drive list that gives Windows-style letters to folders. The system drive always comes
 * first as C:, fixed and readable; later entries take letters from D: in order, with roots ending
 * in '/', and two calls give the same roots. A source object can be installed to supply the list
 * in place of the machine, and nullptr restores the real one.
 */
#include <gtest/gtest.h>

#include "LogicalDrives.h"
#include "Paths.h"
#include "Sandbox.h"

using namespace velmora;

namespace {

class LogicalDrivesTest : public velmora::testing::SandboxTest {};

TEST_F(LogicalDrivesTest, SystemDriveComesFirstAndLettersAreUniqueAndStable) {
  const auto drives = LogicalDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].name, "C:");
  EXPECT_EQ(drives[0].root, IncludeTrailingPathDelimiter(SystemDrive()));
  EXPECT_EQ(drives[0].type, DriveType::Fixed);
  EXPECT_TRUE(drives[0].volumeReadable);
  for (std::size_t i = 1; i < drives.size(); ++i) {
    // Letters follow position with no gaps: index 1 is D:, index 2 is E:.
    EXPECT_EQ(drives[i].name, std::string(1, static_cast<char>('D' + i - 1)) + ":");
    EXPECT_EQ(drives[i].root.back(), '/');
  }
  const auto again = LogicalDrives();
  ASSERT_EQ(again.size(), drives.size());
  for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(again[i].root, drives[i].root);
}

TEST_F(LogicalDrivesTest, ATestSourceStandsInForTheMachine) {
  struct Folders : LogicalDriveSource {
    std::vector<LogicalDrive> Drives() const override {
      return {{"C:", "/c/", DriveType::Fixed, true}, {"E:", "/stick/", DriveType::Removable, true},
              {"F:", "/cd/", DriveType::CdRom, false}};
    }
  } folders;
  // The source lives on this stack, so it stays installed only for the one call.
  SetLogicalDriveSource(&folders);
  const auto drives = LogicalDrives();
  // The reset comes before the asserts, so a failing check cannot leave the stack object installed
  // for later tests.
  SetLogicalDriveSource(nullptr);
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[1].type, DriveType::Removable);
  EXPECT_FALSE(drives[2].volumeReadable);
  // After the reset the machine's own list is back, with the system drive first.
  EXPECT_EQ(LogicalDrives()[0].root, IncludeTrailingPathDelimiter(SystemDrive()));
}

}  // namespace
