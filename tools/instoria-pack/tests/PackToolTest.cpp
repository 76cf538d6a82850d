// instoria-pack run as a process: what its user sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Paths.h"
#include "Resources.h"
#include "Sandbox.h"
#include "ZipRead.h"

namespace velmora {
namespace {

// Runs the built instoria-pack as a child process inside the sandbox folder dir_.
class PackToolTest : public testing::SandboxTest {
protected:
  // The tool's path is passed as $0 and args as $@ to `sh -c 'exec "$0" "$@" 2>&1'`. exec replaces
  // the shell, so the returned status is the tool's own, and `out` receives stderr mixed with
  // stdout.
  int Pack(const std::vector<std::string>& args, std::string* out = nullptr) {
    // Standard error joins standard output so the messages can be read.
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1",
                                   testing::BinDir() + "instoria-pack"};
    shell.insert(shell.end(), args.begin(), args.end());
    return testing::RunProgram("/bin/sh", shell, out);
  }
};

// Each row gives the arguments, the exact expected exit code and a substring that must appear in
// the combined output.
TEST_F(PackToolTest, UsageAndErrorsHaveClearMessagesAndExitCodes) {
  ForceDirectories(dir_ + "empty/");
  ForceDirectories(dir_ + "broken/");
  // An unclosed element makes syscfg.xml fail to load, which is a payload rejection (2) and not
  // usage (1).
  WriteFileBytes(dir_ + "broken/syscfg.xml", "<root><system>");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"--help"}, 0, "Usage: instoria-pack"},
      {{}, 1, "expected PAYLOAD_DIR and OUTPUT"},
      {{"--bogus", "a", "b"}, 1, "unknown option --bogus"},
      {{"--installer"}, 1, "--installer needs a path"},
      {{dir_ + "none/", dir_ + "out"}, 2, "does not exist"},
      {{dir_ + "empty/", dir_ + "out"}, 2, "the payload has no syscfg.xml"},
      {{dir_ + "broken/", dir_ + "out"},
       2,
       "syscfg.xml does not load: [TSysConfig.LoadFromFile] 异常."},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Pack(c.args, &out), c.exitCode) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // None of the failing rows may leave an output file behind.
  EXPECT_FALSE(FileExists(dir_ + "out"));

  const std::string payload = dir_ + "payload/";
  ForceDirectories(payload);
  WriteFileBytes(payload + "syscfg.xml", "<root><system/><mainProduct/><products/></root>");
  WriteFileBytes(dir_ + "setup", ReadFileBytes(testing::BinDir() + "Instoria"));
  std::string out;
  // "dir_/./setup" is the installer under another spelling, so the tool must see them as the same
  // file. It rejects this with 1 and leaves the installer's bytes untouched.
  EXPECT_EQ(Pack({"--installer", dir_ + "setup", payload, dir_ + "./setup"}, &out), 1);
  EXPECT_NE(out.find("must not be the installer program"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(dir_ + "setup"), ReadFileBytes(testing::BinDir() + "Instoria"));
  // An output path inside the payload folder is refused as usage, exit 1.
  EXPECT_EQ(Pack({payload, payload + "sub/setup"}, &out), 1);
  EXPECT_NE(out.find("outside the payload folder"), std::string::npos) << out;
  // A missing runtime folder counts as a file that cannot be read (3), and no output is left
  // behind.
  EXPECT_EQ(Pack({"--runtime", dir_ + "no runtime", payload, dir_ + "out"}, &out), 3);
  EXPECT_NE(out.find("runtime folder " + dir_ + "no runtime does not exist"), std::string::npos) << out;
  EXPECT_FALSE(FileExists(dir_ + "out"));
  EXPECT_EQ(Pack({"--runtime"}, &out), 1);
  EXPECT_NE(out.find("--runtime needs a path"), std::string::npos) << out;
}

// Builds once, then builds again using the first result as the installer, which already carries a
// CSZSRES resource.
TEST_F(PackToolTest, BuildsAnInstallerThatCarriesThePayload) {
  const std::string payload = dir_ + "payload/";
  ForceDirectories(payload);
  WriteFileBytes(payload + "syscfg.xml", "<root><system/><mainProduct/><products/></root>");
  WriteFileBytes(payload + "7z.so", "own library");
  std::string out;
  ASSERT_EQ(Pack({payload, dir_ + "setup"}, &out), 0) << out;
  // Packing again over the result replaces the payload instead of adding a second one.
  ASSERT_EQ(Pack({"--installer", dir_ + "setup", payload, dir_ + "setup2"}, &out), 0) << out;

  const ResourceTable table = ResourceTable::ReadFrom(dir_ + "setup2");
  // Exactly one resource entry proves the second build replaced the payload rather than adding a
  // second one.
  ASSERT_EQ(table.Entries().size(), 1u);
  const ResourceEntry* entry = table.Find("DATA", "CSZSRES", kLangChinesePRC);
  ASSERT_NE(entry, nullptr);
  WriteFileBytes(dir_ + "res.zip", table.Read(*entry));
  TZipRead zip(dir_ + "res.zip");
  // The test takes -1 from ExtractAllEntries as success. Count 2 means syscfg.xml plus the
  // payload's own 7z.so; no default library was added.
  ASSERT_EQ(zip.ExtractAllEntries(dir_ + "out/"), -1);
  EXPECT_EQ(zip.Count(), 2);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/7z.so"), "own library");
  // The first build's output must still begin with the ELF magic bytes, so the copied program
  // keeps its format.
  EXPECT_EQ(ReadFileBytes(dir_ + "setup").substr(0, 4),
            "\x7f"
            "ELF");
}

}  // namespace
}  // namespace velmora
