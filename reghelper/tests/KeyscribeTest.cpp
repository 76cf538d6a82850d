/*
 * Runs the built Keyscribe binary against a registry store inside the sandbox. It checks that
 * exactly one value is written and that a second run adds nothing. It also checks that an earlier
 * value is overwritten. Finally, a store that cannot be written still gives exit code 0 and a
 * logged exception.
 */
#include <gtest/gtest.h>

#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "Text.h"

#include <filesystem>

namespace velmora {
namespace {

class Keyscribe : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // Points the registry store at a file in the sandbox before any run or key access in the test.
    setenv("VELMORA_REGISTRY", (dir_ + "registry.db").c_str(), 1);
  }
  int Run(const std::vector<std::string>& args = {}) {
    return velmora::testing::RunProgram(velmora::testing::BinDir() + "Keyscribe", args);
  }
  const std::string key_ = "Software\\Velmora\\ZephPortal_GS3.0";
};

TEST_F(Keyscribe, RecordsThePortalFolderAndNothingElse) {
  ASSERT_EQ(Run(), 0);
  auto key = RegistryKey::Open(RegRoot::CurrentUser, key_, RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("GS_InstalledPath"), drive_ + "/Velmora/ZephPortal_GS3.0_jzqx/");
  // Exactly one value name: nothing beyond the install path may be written.
  EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"GS_InstalledPath"});
  EXPECT_TRUE(key->SubKeyNames().empty());

  // Running again must leave the key with the same single value rather than adding one.
  ASSERT_EQ(Run(), 0);  // a second run changes nothing
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, key_, RegAccess::Read)->Values().size(), 1u);
}

TEST_F(Keyscribe, OverwritesAnEarlierValueAndEndsWithZeroWhenItCannotWrite) {
  // Seeds a stale value first, so the following run has to replace it.
  RegistryKey::Create(RegRoot::CurrentUser, key_).WriteString("GS_InstalledPath", "C:\\old\\");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, key_)->ReadString("GS_InstalledPath"),
            drive_ + "/Velmora/ZephPortal_GS3.0_jzqx/");

  // A store that cannot be written: the run still ends with 0 and leaves its trace in the log
  // beside the program.
  ForceDirectories(dir_ + "folder-not-store");
  // The log lands beside the program as Keyscribe.log. Running a copy from dir_ puts that log
  // where the test can read it.
  std::filesystem::copy_file(velmora::testing::BinDir() + "Keyscribe", dir_ + "Keyscribe");
  // "-debug" turns the log on. The store path names a directory, so creating the key fails inside
  // WriteRegInfo.
  ASSERT_EQ(velmora::testing::RunProgram(dir_ + "Keyscribe", {"-debug"}, nullptr,
                                         {"VELMORA_REGISTRY=" + dir_ + "folder-not-store"}),
            0);
  const std::string log = ReadFileBytes(dir_ + "Keyscribe.log");
  // The expected text goes through Utf8ToAnsi to match how the log's bytes are encoded.
  EXPECT_NE(log.find(Utf8ToAnsi("[TRegProduct.WriteRegInfo] 异常. ")), std::string::npos) << log;
  EXPECT_NE(log.find(Utf8ToAnsi("退出TRegProduct.WriteRegInfo.")), std::string::npos);
}

}  // namespace
}  // namespace velmora
