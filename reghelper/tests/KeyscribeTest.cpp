#include <gtest/gtest.h>

#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"

namespace velmora {
namespace {

class Keyscribe : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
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
  EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"GS_InstalledPath"});
  EXPECT_TRUE(key->SubKeyNames().empty());

  ASSERT_EQ(Run(), 0);  // a second run changes nothing
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, key_, RegAccess::Read)->Values().size(), 1u);
}

TEST_F(Keyscribe, OverwritesAnEarlierValueAndEndsWithZeroWhenItCannotWrite) {
  RegistryKey::Create(RegRoot::CurrentUser, key_).WriteString("GS_InstalledPath", "C:\\old\\");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, key_)->ReadString("GS_InstalledPath"),
            drive_ + "/Velmora/ZephPortal_GS3.0_jzqx/");

  ForceDirectories(dir_ + "folder-not-store");
  ASSERT_EQ(velmora::testing::RunProgram(velmora::testing::BinDir() + "Keyscribe", {"-debug"}, nullptr,
                                         {"VELMORA_REGISTRY=" + dir_ + "folder-not-store"}),
            0);
}

}  // namespace
}  // namespace velmora
