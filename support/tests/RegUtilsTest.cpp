/*
 * Tests TRegProduct against the sandbox's registry: lookup by product code with a PID matched
 * without regard to case and a version matched exactly, and refusal of a record without a
 * directory or a code.
 */
#include <gtest/gtest.h>

#include "Registry.h"
#include "Sandbox.h"
#include "f_RegUtils.h"

namespace velmora {
namespace {

class RegUtilsTest : public testing::SandboxTest {};

TEST_F(RegUtilsTest, RecordIsFoundByCodeAndItsVersionComparedExactly) {
  // Written under Software with a lower-case PID, while the code reads SoftWare with an upper-case
  // code; the read below still succeeds.
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "\\Software\\Velmora\\0738ABC");
  key.WriteString("PID", "0738abc");
  key.WriteString("InstalledPath", "/opt/tax/");
  key.WriteString("Name", "电子税务局");
  key.WriteString("Version", "2.0.013a");

  std::string path, name, version;
  ASSERT_TRUE(TRegProduct().ReadRegInfo("ignored", "0738ABC", path, name, version));
  EXPECT_EQ(path, "/opt/tax/");
  EXPECT_EQ(name, "电子税务局");
  EXPECT_EQ(version, "2.0.013a");

  // An empty code fails without opening the root key, and an empty version accepts any recorded
  // version.
  const struct {
    const char* code;
    const char* version;
    bool installed;
  } cases[] = {
      {"0738ABC", "2.0.013a", true}, {"0738abc", "", true},          {"0738ABC", "2.0.013A", false},
      {"0738ABC", "2.0.014", false}, {"0738ABD", "2.0.013a", false}, {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TRegProduct().IsProductInstalled("name", c.code, c.version), c.installed)
        << c.code << " " << c.version;

  // A record whose PID names another product is no record of this one.
  key.WriteString("PID", "07380100020000");
  // Changing only PID makes the same key count as no record.
  EXPECT_FALSE(TRegProduct().IsProductInstalled("name", "0738ABC", ""));
}

TEST_F(RegUtilsTest, RecordWithoutProductCodeIsRefusedAndNothingIsWritten) {
  const struct {
    const char* regDir;
    const char* code;
  } cases[] = {{"", ""}, {"", "07380100010000"}, {"07380100010000", ""}};
  for (const auto& c : cases) {
    EXPECT_FALSE(TRegProduct().WriteRegInfo(c.regDir, c.code, "电子税务局", "/opt/tax/", "2.0.013"))
        << c.regDir << "|" << c.code;
    // After each refused write, neither the root key nor the product's key holds anything.
    auto root = RegistryKey::Open(RegRoot::CurrentUser, "\\SoftWare\\Velmora", RegAccess::Read);
    EXPECT_FALSE(root && root->ValueExists("InstalledPath"));
    EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\07380100010000"));
  }
  // With regDir equal to code, the record written is the one ReadRegInfo finds.
  EXPECT_TRUE(TRegProduct().WriteRegInfo("07380100010000", "07380100010000", "电子税务局", "/opt/tax/", "2.0.013"));
  EXPECT_TRUE(TRegProduct().IsProductInstalled("", "07380100010000", "2.0.013"));
}

}  // namespace
}  // namespace velmora
