/*
 * Tests the packer's functions directly, without the command line. SetUp builds a payload with a
 * nested folder and a UTF-8 file name, a file of one repeated byte, a file of bytes from a loop,
 * and an executable script. The tests zip that folder with ZipPayload and check the result two
 * ways: by extracting it with TZipRead and comparing bytes and permissions, and by running
 * Info-ZIP on it. They also check which exit codes and messages CheckDescription gives through
 * EPackError.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <string>

#include "Packer.h"
#include "Paths.h"
#include "Sandbox.h"
#include "ZipRead.h"

namespace velmora {
namespace {

constexpr const char* kDescription =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><system/><mainProduct/><products/></root>";

class PackerTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    payload_ = dir_ + "payload/";
    ForceDirectories(payload_ + "images/adv/");
    WriteFileBytes(payload_ + "syscfg.xml", kDescription);
    WriteFileBytes(payload_ + "images/adv/广告.png", std::string(40000, 'p'));
    std::string noise;
    for (int i = 0; i < 50000; ++i) noise += static_cast<char>((i * 2654435761u) >> 13);
    WriteFileBytes(payload_ + "main.7z", noise);
    ForceDirectories(payload_ + "Fonts/");
    WriteFileBytes(payload_ + "Fonts/FontInst", "#!/bin/sh\n");
    // Mode 0755 means the archive must record permission bits and extraction must restore them;
    // the access(X_OK) checks below depend on it.
    chmod((payload_ + "Fonts/FontInst").c_str(), 0755);
  }
  // Returns 0 when CheckDescription accepts the folder, otherwise the thrown EPackError's
  // exitCode; the message is copied only when a pointer is given.
  int CheckError(const std::string& dir, std::string* message = nullptr) {
    try {
      CheckDescription(dir);
    } catch (const EPackError& e) {
      if (message) *message = e.what();
      return e.exitCode;
    }
    return 0;
  }
  std::string payload_;
};

TEST_F(PackerTest, ZippedPayloadUnpacksToTheSameFilesWithTheLibraryAdded) {
  WriteFileBytes(dir_ + "fake7z.so", "library");
  // The payload has no 7z.so and add7z is left at its default, so the fake library must appear in
  // the archive as 7z.so.
  TPackOptions options{.payloadDir = payload_, .sevenZip = dir_ + "fake7z.so"};
  ZipPayload(options, dir_ + "res.zip");

  TZipRead zip(dir_ + "res.zip");
  ASSERT_EQ(zip.ExtractAllEntries(dir_ + "out/"), -1) << zip.LastError();
  for (const char* name : {"syscfg.xml", "images/adv/广告.png", "main.7z", "Fonts/FontInst"})
    EXPECT_EQ(ReadFileBytes(dir_ + "out/" + name), ReadFileBytes(payload_ + name)) << name;
  // A program in the payload unpacks as a program.
  EXPECT_EQ(access((dir_ + "out/Fonts/FontInst").c_str(), X_OK), 0);
  EXPECT_EQ(access((dir_ + "out/syscfg.xml").c_str(), X_OK), -1);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/7z.so"), "library");
  // Info-ZIP reads it too, names and all.
  EXPECT_EQ(testing::RunProgram("/usr/bin/unzip", {"-tqq", dir_ + "res.zip"}), 0);
}

TEST_F(PackerTest, LibraryIsAddedOnlyWhenAskedAndMissing) {
  WriteFileBytes(payload_ + "7z.so", "own");
  TPackOptions options{.payloadDir = payload_, .sevenZip = dir_ + "absent.so"};
  ZipPayload(options, dir_ + "own.zip");
  // 5 is the four files from SetUp plus the payload's own 7z.so. The absent sevenZip path causes
  // no failure, because it is not needed when the payload already holds a library.
  EXPECT_EQ(TZipRead(dir_ + "own.zip").Count(), 5);

  std::remove((payload_ + "7z.so").c_str());
  options.add7z = false;
  ZipPayload(options, dir_ + "none.zip");
  // 4 is the SetUp files alone: with add7z off, nothing is added even though the payload has no
  // library.
  EXPECT_EQ(TZipRead(dir_ + "none.zip").Count(), 4);

  options.add7z = true;
  // add7z is on, the payload has no library and sevenZip does not exist, so this must throw exit
  // code 3 with a message naming the package.
  try {
    ZipPayload(options, dir_ + "fail.zip");
    ADD_FAILURE() << "a missing library must stop the build";
  } catch (const EPackError& e) {
    EXPECT_EQ(e.exitCode, 3);
    EXPECT_NE(std::string(e.what()).find("p7zip-full"), std::string::npos) << e.what();
  }
}

TEST_F(PackerTest, DescriptionMustLoad) {
  std::string message;
  EXPECT_EQ(CheckError(payload_), 0);
  EXPECT_EQ(CheckError(dir_ + "absent/", &message), 2);
  // This file parses but has no mainProduct, so loading it fails with code 2, not with a read
  // error.
  WriteFileBytes(payload_ + "syscfg.xml", "<root><system/></root>");
  EXPECT_EQ(CheckError(payload_, &message), 2);
  EXPECT_NE(message.find("异常.未找到主产品信息."), std::string::npos) << message;
  // Without syscfg.xml the message differs from the load failure above, but the code is still 2.
  std::remove((payload_ + "syscfg.xml").c_str());
  EXPECT_EQ(CheckError(payload_, &message), 2);
  EXPECT_NE(message.find("no syscfg.xml"), std::string::npos) << message;
}

}  // namespace
}  // namespace velmora
