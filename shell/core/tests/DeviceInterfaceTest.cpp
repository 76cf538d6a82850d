// The portable device's API library: where it is found, how its answers are read, the local
// mirror and the protected area, over drives of the test's making and the device stand-ins.
#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeDrives.h"
#include "FileVersion.h"
#include "LibraryBuffer.h"
#include "Md5Hex.h"
#include "f_WBXAppsafeExtInterface.h"

using namespace velmora;
using namespace velmora::shell;
using velmora::testing::CopyBuilt;
using velmora::testing::FakeDrives;
using velmora::testing::WriteText;

namespace {

TEST(ResultText, ValuesByName) {
  struct Case {
    const char* result;
    const char* name;
    const char* value;
  } cases[] = {
      {"version=V6.1.003;", "version", "V6.1.003"},
      {"a=1;VERSION=2", "Version", "2"},                       // any letter case
      {"Path=;path=E:\\;", "path", "E:\\"},                    // the first non-empty value
      {"x=a&eq%b&lim%c;", "x", "a=b;c"},                       // both escapes read back
      {"x=a=b", "x", "a=b"},                                   // the first "=" parts
      {"xy=1;x=2", "x", "2"},
      {"x", "x", ""},
      {"", "x", ""},
  };
  // The text is a list of name=value pairs separated by ";", and a name must match whole, so xy
  // does not answer for x. A missing name or an empty text gives an empty value.
  for (const Case& c : cases) EXPECT_EQ(GetResultValue(c.result, c.name), c.value) << c.result;
}

TEST(VersionText, NormalFormAndOrder) {
  EXPECT_EQ(NormalVersionText("6.1.0"), "V06.1.000");
  EXPECT_EQ(NormalVersionText("v6.1.003"), "V06.1.003");
  EXPECT_EQ(NormalVersionText("12.10.1000"), "");
  for (const char* bad : {"6.1", "6.1.0.3", "6..0", "6.a.0", "", "V"}) {
    EXPECT_EQ(NormalVersionText(bad), "") << bad;
    EXPECT_LT(CompareVersionText(bad, "0.0.0"), 0) << bad;  // below every valid version
  }
  EXPECT_LT(CompareVersionText("6.0.9", "6.1.0"), 0);
  // Versions are compared by number, so leading zeros and a V prefix do not matter. 10.0.0 ranking
  // above 9.9.9 shows the order is not by text.
  EXPECT_EQ(CompareVersionText("V6.1.0", "6.01.000"), 0);
  EXPECT_GT(CompareVersionText("10.0.0", "9.9.9"), 0);
}

// Each level drops one folder: /a/b/c/ up 2 gives /a/, and more levels than exist stop at /.
TEST(DirParent, WalkStopsAtTheRoot) {
  EXPECT_EQ(getDirParent("/a/b/c/", 0), "/a/b/c/");
  EXPECT_EQ(getDirParent("/a/b/c/", 2), "/a/");
  EXPECT_EQ(getDirParent("/a/b/c/", 10), "/");
}

TEST(LibraryBufferAnswer, ReadWithinTheBuffer) {
  TLibraryBuffer buffer(16);
  std::fill(buffer.Data(), buffer.Data() + buffer.Size(), 'x');  // no terminating zero
  // Answer reads at most Size bytes, so a buffer filled with no zero gives its 16 bytes and
  // nothing past them.
  EXPECT_EQ(buffer.Answer(), std::string(16, 'x'));
  static char elsewhere[] = "moved=1;";
  *buffer.Pointer() = elsewhere;  // the library pointed the variable at its own text
  // Once the variable points away from the buffer, Answer reads the text it now points at.
  EXPECT_EQ(buffer.Answer(), "moved=1;");
  EXPECT_FALSE(buffer.Put(std::string(16, 'y')));  // no room for the zero
  EXPECT_TRUE(buffer.Put("税号"));                  // ANSI inside, UTF-8 back
  EXPECT_EQ(buffer.Answer(), "税号");
}

class DeviceInterface : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // program_ is a fresh, empty program folder under the sandbox for each test.
    program_ = dir_ + "prog/";
    ForceDirectories(program_);
  }
  std::string Installed() const { return drive_ + "/VelMora/CommonFiles/DMInstaller/WBXAppAPI.so"; }
  std::string program_;
};

TEST_F(DeviceInterface, InstalledLibraryByItsVersion) {
  FakeDrives drives(dir_);
  CopyBuilt("WBXAppAPI.so", Installed());
  EXPECT_EQ(FileVersionText(Installed()), "6.1.0.3");  // the build gave it one
  WriteFileVersion(Installed(), {{"FileVersion", "6.0.9.9"}});
  EXPECT_FALSE(TWBXExtInterface(program_).IsLoaded());  // passed over; nothing else to find
  EXPECT_GT(drives.scans, 0);

  WriteFileVersion(Installed(), {{"FileVersion", "6.1.0.0"}});
  // scans is reset so that the next check counts only this construction.
  drives.scans = 0;
  TWBXExtInterface device(program_);
  EXPECT_EQ(device.LibraryPath(), Installed());
  EXPECT_EQ(drives.scans, 0);  // taken without looking at any drive
}

TEST_F(DeviceInterface, WrappersReadTheDevice) {
  FakeDrives drives(dir_);
  const std::string usb = drives.Add('E', DriveType::Removable);
  WriteText(usb + "CarryDesk/WBXDevice.ini", "[device]\nversion=V6.1.003\napps=092801GD010000,07040100050000\n");
  WriteText(usb + "CarryDesk/UserData/taxpayers.json", R"({"taxpayers":[{"nsrsbh":"91440300MA5ABCDE1X"}]})");
  CopyBuilt("WBXAppSafeguard.so", program_ + "CarryDesk/WBXAppSafeguard.so");  // beside the program
  setenv("VELMORA_DEVICE_DRIVE", usb.c_str(), 1);

  TWBXExtInterface device(program_);
  std::string result;
  // Each wrapper returns 0 and fills result with name=value text that GetResultValue reads.
  EXPECT_EQ(device.GetWBXVersion(result), 0);
  EXPECT_EQ(GetResultValue(result, "version"), "V6.1.003");
  EXPECT_EQ(device.GetWBXAppsInfo(result), 0);
  EXPECT_EQ(GetResultValue(result, "AppsInfo"), "092801GD010000,07040100050000");
  EXPECT_EQ(device.GetWBXRemovableDisk(result), 0);
  EXPECT_EQ(GetResultValue(result, "Path"), usb);
  EXPECT_EQ(device.GetWBXGetTaxpayer(result), 0);
  // The taxpayerfile value names a file, and that file's content must hold the taxpayer number.
  EXPECT_NE(ReadFileBytes(GetResultValue(result, "taxpayerfile")).find("91440300MA5ABCDE1X"), std::string::npos);
  EXPECT_EQ(device.GetWBXInsertUpdateEvent(), 0);
  EXPECT_TRUE(FileExists(usb + "CarryDesk/UserData/InsertUpdate.events"));

  // Pointing the variable at a folder that does not exist makes the same call answer -1.
  setenv("VELMORA_DEVICE_DRIVE", (dir_ + "pulled-out/").c_str(), 1);
  EXPECT_EQ(device.GetWBXVersion(result), -1);
  unsetenv("VELMORA_DEVICE_DRIVE");
}

TEST_F(DeviceInterface, LibraryWithoutTheExportsAnswersMinusOne) {
  CopyBuilt("UniqUDiskAPI.so", program_ + "WBXAppSafeguard.so");  // loads, but has none of the five
  TWBXExtInterface device(program_);
  ASSERT_TRUE(device.IsLoaded());
  // result keeps its old text whenever the export behind a wrapper is missing.
  std::string result = "kept";
  EXPECT_EQ(device.GetWBXVersion(result), -1);
  EXPECT_EQ(device.GetWBXRemovableDisk(result), -1);
  EXPECT_EQ(device.GetWBXInsertUpdateEvent(), -1);
  EXPECT_EQ(result, "kept");
}

TEST_F(DeviceInterface, RelativePathWithAPublicDriveButNoMirrorPath) {
  FakeDrives drives(dir_);
  const std::string usb = drives.Add('E', DriveType::Removable);
  WriteText(usb + "CarryDesk/WBXCore.dat", "[mir]\nother=1\n");
  // The library exists only under this folder's CarryDesk, which becomes the working folder, so
  // the found path stays relative.
  const std::string current = dir_ + "current/";
  CopyBuilt("WBXAppSafeguard.so", current + "CarryDesk/WBXAppSafeguard.so");
  char previous[4096];
  // The working folder is saved and restored, so later tests run from where they started.
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(current.c_str()), 0);
  TWBXExtInterface device(program_);
  EXPECT_EQ(device.LibraryPath(), "CarryDesk/WBXAppSafeguard.so");
  // The drive's mirror file has no path entry, yet FindPublicDrive still answers the removable
  // drive.
  EXPECT_EQ(device.FindPublicDrive(), usb);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(DeviceInterface, MirrorPathOfThePublicDriveStaysOnItsDrive) {
  FakeDrives drives(dir_);
  const std::string fixed = drives.Add('D', DriveType::Fixed);
  const std::string usb = drives.Add('E', DriveType::Removable);
  CopyBuilt("WBXAppSafeguard.so", fixed + "Mirror/CarryDesk/WBXAppSafeguard.so");
  WriteText(usb + "CarryDesk/WBXCore.dat", "[mir]\npath=Mirror\\\n");
  EXPECT_EQ(TWBXExtInterface(program_).LibraryPath(), fixed + "Mirror/CarryDesk/WBXAppSafeguard.so");

  // A path that climbs out with .. is not followed, so nothing loads even though the target
  // exists.
  WriteText(usb + "CarryDesk/WBXCore.dat", "[mir]\npath=..\\drive_D\\Mirror\\\n");
  EXPECT_FALSE(TWBXExtInterface(program_).IsLoaded());
}

// With MainAppCpbm empty, the mirror folder is named by the MD5 of Cpbm followed by ZoneCode, in
// braces under WBXLocalMirror.
TEST_F(DeviceInterface, MirrorDigestWithoutAMainApplicationCode) {
  FakeDrives drives(dir_);
  const std::string a = drives.Add('A', DriveType::Removable);  // never looked at
  WriteText(a + "CarryDesk/WBXStatic.cfg", "[WBXInfo]\nCpbm=1\nZoneCode=2\n");
  const std::string fixed = drives.Add('D', DriveType::Fixed);
  const std::string usb = drives.Add('E', DriveType::Removable);
  WriteText(usb + "CarryDesk/WBXStatic.cfg", "[WBXInfo]\nCpbm=07040100050000\nZoneCode=440300\nMainAppCpbm=\n");
  const std::string mirror = fixed + "WBXLocalMirror/{" + Md5Hex("07040100050000440300") + "}/";
  CopyBuilt("WBXAppSafeguard.so", mirror + "WBXAppSafeguard.so");
  TWBXExtInterface device(program_);
  EXPECT_EQ(device.GetLocalMirror(), mirror);
  EXPECT_EQ(device.LibraryPath(), mirror + "WBXAppSafeguard.so");
}

// The protected area's old zone 449900 and old main code 77 go into the digest in place of the
// static file's codes. The current zone picks the apps folder: 440100 picks the GD one, and the
// other two the 3.0 one.
TEST_F(DeviceInterface, PortalMirrorByTheOldCodesOfTheProtectedArea) {
  struct Case {
    const char* zone;
    const char* apps;
  } cases[] = {{"440300", "Apps/ZEPHPORTAL3.0_USB/"},
               {"440100", "Apps/ZEPHPORTALGD_USB/"},
               {"350000", "Apps/ZEPHPORTAL3.0_USB/"}};
  for (const Case& c : cases) {
    const std::string folder = dir_ + c.zone + "/";
    FakeDrives drives(folder);
    const std::string fixed = drives.Add('D', DriveType::Fixed);
    const std::string usb = drives.Add('E', DriveType::Removable);
    WriteText(usb + "CarryDesk/WBXStatic.cfg", std::string("[WBXInfo]\nCpbm=1\nZoneCode=") + c.zone + "\nMainAppCpbm=2\n");
    CopyBuilt("UniqUDiskAPI.so", usb + "CarryDesk/UniqUDiskAPI.so");
    WriteText(usb + "CarryDesk/UniqUDisk/Up4t5.ini", "[info]\nOldZoneCode=449900\nOldMainAppCpbm=77\n");
    const std::string mirror = fixed + "WBXLocalMirror/{" + Md5Hex("0704010003000044990077") + "}/";
    ForceDirectories(mirror);
    TWBXExtInterface device(folder);
    EXPECT_TRUE(device.ProtectedFileExists());
    EXPECT_EQ(device.GetLocalMirror(), mirror + c.apps) << c.zone;
    EXPECT_EQ(device.OldZoneCode(), "449900");
    EXPECT_TRUE(FileExists(folder + "Up4t5.ini"));  // the copy beside the running module
  }
}

// When nothing loads, the launcher on the removable drive is started once.
TEST_F(DeviceInterface, NothingFoundStartsTheLauncher) {
  {
    FakeDrives drives(dir_);
    const std::string usb = drives.Add('E', DriveType::Removable);
    CopyBuilt("WBXLauncher", usb + "CarryDesk/WBXLauncher");
    EXPECT_FALSE(TWBXExtInterface(program_).IsLoaded());
    EXPECT_EQ(velmora::testing::WaitForStarts("WBXLauncher").size(), 1u);
  }
  // A CD-ROM partition holding ResFAT.dll names its launcher in AUTORUN.INF's open line. That path
  // is followed with its .exe dropped and the backslash read as a folder separator.
  FakeDrives drives(dir_ + "cd/");  // the CD-ROM partition names its launcher
  const std::string cd = drives.Add('F', DriveType::CdRom);
  WriteText(cd + "ResFAT.dll", "");
  WriteText(cd + "AUTORUN.INF", "[AutoRun]\nopen=Tools\\WBXLauncher.exe\n");
  CopyBuilt("WBXLauncher", cd + "Tools/WBXLauncher");
  EXPECT_FALSE(TWBXExtInterface(program_).IsLoaded());
  // The count of two includes the start from the first block.
  EXPECT_EQ(velmora::testing::WaitForStarts("WBXLauncher", 2).size(), 2u);
}

}  // namespace
