/*
 * Tests for TParamStore, rebuilt over the sandbox folder for each test with a fixed MAC supplier.
 * They check which file Set writes for each type, case-insensitive lookups that keep the first
 * spelling, defaults a file may override, that a file which does not parse is left alone, and that
 * two processes writing at once lose no keys.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ParamStore.h"
#include "Paths.h"
#include "Sandbox.h"

using namespace loomhost;

namespace {

class ParamStoreTest : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // Built after the sandbox's SetUp. The lambda's value is what Get returns for Tessel/Net/Mac
    // until the file sets its own.
    store_.emplace(dir_, [] { return std::string("00-1A-2B-3C-4D-5E"); });
  }
  std::optional<TParamStore> store_;
  // Paths are joined straight onto dir_, so dir_ ends with a separator. The third test also
  // expects Root to equal dir_ exactly.
  std::string Read(const std::string& relative) { return velmora::ReadFileBytes(dir_ + relative); }
};

TEST_F(ParamStoreTest, TypesGoToTheirFiles) {
  struct {
    const char* type;
    const char* file;
  } const cases[] = {
      {"StaticConfig", "Config/EnviParams.cfg"},
      {"dyncconfig", "Config/DyncParams.cfg"},
      {"Tessel", "Config/Tessel.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(store_->Set(c.type, "Sec", "Key", "值 1"));
    // The value is found quoted in the file, so non-ASCII text is written as is and not escaped.
    EXPECT_NE(Read(c.file).find("\"值 1\""), std::string::npos);
    EXPECT_EQ(store_->Get(c.type, "Sec", "Key"), "值 1");
  }
  // "Sys" lives in memory only.
  ASSERT_TRUE(store_->Set("Sys", "State", "IsLogin", "1"));
  // Type, section and key all match here in lower case.
  EXPECT_EQ(store_->Get("sys", "state", "islogin"), "1");
  EXPECT_FALSE(velmora::FileExists(dir_ + "Config/Sys.cfg"));
  // A type never chooses a file outside the folder.
  for (const char* type : {"../evil", "a/b", "..", ""}) {
    EXPECT_FALSE(store_->Set(type, "S", "K", "v")) << type;
    EXPECT_EQ(store_->Get(type, "S", "K"), std::nullopt) << type;
  }
}

TEST_F(ParamStoreTest, SectionsAndKeysIgnoreCaseAndKeepTheFirstSpelling) {
  velmora::ForceDirectories(dir_ + "Config");
  velmora::WriteFileBytes(dir_ + "Config/DyncParams.cfg",
                          R"({"DyncParams":{"ProductCode":" 0738 ","splashWait":2000,"Empty":"  "}})");
  EXPECT_EQ(store_->Get("DyncConfig", "dyncparams", "PRODUCTCODE"), "0738");
  EXPECT_EQ(store_->Get("DyncConfig", "DyncParams", "splashWait"), "2000");
  EXPECT_EQ(store_->Get("DyncConfig", "DyncParams", "Empty"), std::nullopt);
  EXPECT_EQ(store_->Get("DyncConfig", "Other", "ProductCode"), std::nullopt);
  ASSERT_TRUE(store_->Set("DyncConfig", "DYNCPARAMS", "productcode", "0739"));
  const std::string text = Read("Config/DyncParams.cfg");
  EXPECT_NE(text.find("\"ProductCode\": \"0739\""), std::string::npos) << text;
  EXPECT_EQ(text.find("DYNCPARAMS"), std::string::npos) << text;
  EXPECT_NE(text.find("splashWait"), std::string::npos) << text;
}

TEST_F(ParamStoreTest, MachineIdentityAndRootAreDefaultsTheFileMayOverride) {
  EXPECT_EQ(store_->Get("Tessel", "Net", "Mac"), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(store_->Get("Tessel", "System", "Root"), dir_);
  // Only Mac and Root have defaults; other Tessel keys without a value give nullopt.
  EXPECT_EQ(store_->Get("Tessel", "System", "ver"), std::nullopt);
  ASSERT_TRUE(store_->Set("Tessel", "Net", "Mac", "fixed"));
  EXPECT_EQ(store_->Get("Tessel", "Net", "Mac"), "fixed");
}

TEST_F(ParamStoreTest, AFileThatIsNoObjectIsLeftAlone) {
  velmora::ForceDirectories(dir_ + "Config");
  velmora::WriteFileBytes(dir_ + "Config/Broken.cfg", "{not json");
  // Set fails and the unparsable bytes stay exactly as they were.
  EXPECT_FALSE(store_->Set("Broken", "S", "K", "v"));
  EXPECT_EQ(Read("Config/Broken.cfg"), "{not json");
  EXPECT_EQ(store_->Get("Broken", "S", "K"), std::nullopt);
}

TEST_F(ParamStoreTest, TwoProcessesWritingOneFileLoseNothing) {
  const std::string probe = velmora::testing::BinDir() + "webcore_store_probe";
  constexpr int kKeys = 60;
  auto writer = [&](const char* prefix) {
    // Each probe writes kKeys keys, prefix plus i with the value i, under section Shared, and must
    // exit with 0.
    EXPECT_EQ(velmora::testing::RunProgram(probe, {dir_, "DyncConfig", prefix, std::to_string(kKeys)}), 0);
  };
  std::thread first(writer, "a");
  std::thread second(writer, "b");
  first.join();
  second.join();
  // All 120 keys must be present; a lost update from either process would drop some of them.
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(store_->Get("DyncConfig", "Shared", "a" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(store_->Get("DyncConfig", "Shared", "b" + std::to_string(i)), std::to_string(i));
  }
}

}  // namespace
