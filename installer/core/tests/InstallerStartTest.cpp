/*
 * Tests TInstallerStart, which turns the program path and its switches into a working folder named
 * after the program and decides whether the window runs. PrepareWorkDir reuses a folder whose
 * payload was fully unpacked, marked by Temp/unpacked, and unpacks again otherwise. Run refuses a
 * folder that is not this user's alone and uses a fresh private one under TempDir() instead. Run
 * returns 0 without calling the window in two cases: another start holds the named mutex for the
 * same program path, or -i finds the same version registered. Otherwise it returns
 * kExitAfterWindow after calling the window.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "InstallerStart.h"
#include "NamedMutex.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ScriptedUi.h"

namespace velmora {
namespace {

// The smallest description that works. The main product's code and version 2.0.013 are what the -i
// check compares against the registry.
constexpr const char* kDescription =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><system/><mainProduct><regInfo>"
    "<name>rnwqtbe</name><code>07380100010000</code><version>2.0.013</version>"
    "</regInfo></mainProduct><products/></root>";

// Writes the product record that the -i check reads: a key named after the code, holding PID and
// Version.
void Register(const std::string& code, const std::string& pid, const std::string& version) {
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\" + code);
  key.WriteString("PID", pid);
  key.WriteString("Version", version);
}

// A working folder whose payload was unpacked whole, as a run that completed its unpack leaves it.
void Unpacked(const std::string& workDir) {
  ForceDirectories(workDir + "Temp/");
  WriteFileBytes(workDir + "syscfg.xml", kDescription);
  // The empty Temp/unpacked file marks an unpack that ran to the end; syscfg.xml alone does not
  // count.
  WriteFileBytes(workDir + "Temp/unpacked", "");
}

class InstallerStartTest : public testing::SandboxTest {
protected:
  std::string Program() const { return dir_ + "setup.exe"; }
  testing::ScriptedPrompts prompt_;
};

TEST(InstallerStart, SwitchesAndWorkingFolder) {
  testing::ScriptedPrompts prompt;
  // A switch counts only as a single letter after '-', in either case, with surrounding spaces
  // ignored. "--a", "-ai" and "/i" match nothing, and unknown switches such as -debug are passed
  // over.
  const struct {
    std::vector<std::string> args;
    bool installIfNeeded, autoInstall;
  } cases[] = {
      {{}, false, false},
      {{"-I"}, true, false},
      {{" -a "}, false, true},
      {{"-debug", "-A", "-i"}, true, true},
      {{"--a", "-ai", "/i"}, false, false},
  };
  for (const auto& c : cases) {
    TInstallerStart start("/dl/setup.exe", c.args, prompt);
    EXPECT_EQ(start.InstallIfNeeded(), c.installIfNeeded) << ::testing::PrintToString(c.args);
    EXPECT_EQ(start.AutoInstall(), c.autoInstall) << ::testing::PrintToString(c.args);
    // The working folder is the program path without its extension plus "_RES/". With no
    // extension, as for /opt/Instoria, the suffix is simply appended.
    EXPECT_EQ(start.WorkDir(), "/dl/setup_RES/");
  }
  EXPECT_EQ(TInstallerStart("/opt/Instoria", {}, prompt).WorkDir(), "/opt/Instoria_RES/");
}

TEST_F(InstallerStartTest, AWholeUnpackedPayloadIsReusedWithoutUnpacking) {
  TInstallerStart start(Program(), {}, prompt_);
  Unpacked(start.WorkDir());
  start.PrepareWorkDir();
  // Reuse shows as no prompt and no res.zip extracted into Temp/. The folder is also marked
  // hidden.
  EXPECT_TRUE(prompt_.asked.empty());
  EXPECT_TRUE(DirectoryExists(start.WorkDir() + "Temp/"));
  EXPECT_FALSE(FileExists(start.WorkDir() + "Temp/res.zip"));
  EXPECT_TRUE(IsHidden(start.WorkDir()));
}

// A run killed while unpacking left the description but not the rest: the payload is unpacked
// again (this test program carries none, so that shows as the unpack's error).
TEST_F(InstallerStartTest, ADescriptionWithoutTheRestOfThePayloadIsUnpackedAgain) {
  TInstallerStart start(Program(), {}, prompt_);
  ForceDirectories(start.WorkDir());
  WriteFileBytes(start.WorkDir() + "syscfg.xml", kDescription);
  start.PrepareWorkDir();
  ASSERT_EQ(prompt_.asked.size(), 1u);
  // Only the start of the message is fixed; the rest is the unpack's error.
  EXPECT_EQ(prompt_.asked[0].text.rfind("释放资源异常: ", 0), 0u) << prompt_.asked[0].text;
  // The marker is not written when the unpack fails, so the next start unpacks again.
  EXPECT_FALSE(FileExists(start.WorkDir() + "Temp/unpacked"));
}

TEST_F(InstallerStartTest, WorkingFolderNotThisUsersAloneIsNotReused) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(const std::string& folder)> make;
  } cases[] = {
      {"others can write it", [](const std::string& f) {
         ForceDirectories(f);
         // fs::perms::all gives group and others write access to the folder.
         fs::permissions(f, fs::perms::all);
       }},
      {"a link to a folder", [this](const std::string& f) {
         ForceDirectories(dir_ + "elsewhere/");
         // The working folder's name becomes a symlink to another folder. The trailing delimiter
         // is dropped so that the link itself is the entry.
         fs::create_directory_symlink(dir_ + "elsewhere", ExcludeTrailingPathDelimiter(f));
       }},
      {"another user's", [](const std::string& f) {
         ForceDirectories(f);
         // Hands the folder to another owner, which only root can do.
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == std::string("another user's") && geteuid() != 0) continue;  // needs root to play one
    const std::string program = dir_ + c.what + "/setup.exe";
    ForceDirectories(ExtractFilePath(program));
    TInstallerStart start(program, {}, prompt_);
    // The path the program would use by default. c.make then spoils it and puts a description and
    // a library file there, so any reuse would show.
    const std::string planted = start.WorkDir();
    c.make(planted);
    WriteFileBytes(planted + "syscfg.xml", kDescription);
    WriteFileBytes(planted + "7z.so", "planted");
    // Prompts from earlier cases are dropped so the count below belongs to this case.
    prompt_.asked.clear();
    bool windowRan = false;
    EXPECT_EQ(start.Run([&](TInstallerStart& s) {
      windowRan = true;
      // The window must see a fresh folder under TempDir() whose name starts with "setup_RES-". It
      // must have no group or others permission bits and none of the planted files.
      EXPECT_EQ(s.WorkDir().rfind(TempDir() + "setup_RES-", 0), 0u) << s.WorkDir();
      EXPECT_TRUE(DirectoryExists(s.WorkDir() + "Temp/"));
      EXPECT_FALSE(FileExists(s.WorkDir() + "7z.so"));
      EXPECT_EQ(fs::status(s.WorkDir()).permissions() & (fs::perms::group_all | fs::perms::others_all),
                fs::perms::none);
    }), TInstallerStart::kExitAfterWindow);
    EXPECT_TRUE(windowRan);
    // The fresh folder was unpacked into (this test program carries no payload to unpack).
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0].text.rfind("释放资源异常: ", 0), 0u);
    EXPECT_FALSE(DirectoryExists(start.WorkDir()));  // removed at the end
    EXPECT_EQ(ReadFileBytes(planted + "7z.so"), "planted");  // someone else's is left alone
  }
}

TEST_F(InstallerStartTest, MissingPayloadIsShownAndTheStartGoesOn) {
  // The test program carries no payload.
  TInstallerStart start(Program(), {}, prompt_);
  bool windowRan = false;
  EXPECT_EQ(start.Run([&](TInstallerStart&) { windowRan = true; }),
            TInstallerStart::kExitAfterWindow);
  EXPECT_TRUE(windowRan);
  ASSERT_EQ(prompt_.asked.size(), 1u);
  EXPECT_EQ(prompt_.asked[0].text.rfind("释放资源异常: ", 0), 0u) << prompt_.asked[0].text;
  EXPECT_EQ(prompt_.asked[0].caption, "安装");
  EXPECT_FALSE(DirectoryExists(start.WorkDir()));  // removed at the end
}

TEST_F(InstallerStartTest, SecondStartOfTheSameFileEndsAtOnce) {
  // Holding the mutex named after the program path acts as a start already running from the same
  // file.
  NamedMutex first = NamedMutex::Create(Program());
  ASSERT_TRUE(first.IsOpen());
  TInstallerStart same(Program(), {}, prompt_);
  bool windowRan = false;
  EXPECT_EQ(same.Run([&](TInstallerStart&) { windowRan = true; }), 0);
  EXPECT_FALSE(windowRan);
  // The second start ends before preparing anything, so no working folder is made.
  EXPECT_FALSE(DirectoryExists(same.WorkDir()));

  // A different program path takes a different mutex and starts normally.
  TInstallerStart elsewhere(dir_ + "copy/setup.exe", {}, prompt_);
  EXPECT_EQ(elsewhere.Run([&](TInstallerStart&) { windowRan = true; }),
            TInstallerStart::kExitAfterWindow);
  EXPECT_TRUE(windowRan);
}

TEST_F(InstallerStartTest, InstallOnlyIfNeededAsksTheProductRecord) {
  const struct {
    const char* what;
    std::string code, pid, version;
    bool installed;
  } cases[] = {
      {"same version", "07380100010000", "07380100010000", "2.0.013", true},
      {"other version", "07380100010000", "07380100010000", "2.0.014", false},
      {"no record", "07380100020000", "07380100020000", "2.0.013", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole Velmora branch is wiped so each case sees only the record it registers.
    RegistryKey::Delete(RegRoot::CurrentUser, "\\SoftWare\\Velmora");
    Register(c.code, c.pid, c.version);
    TInstallerStart start(Program(), {"-i"}, prompt_);
    Unpacked(start.WorkDir());
    bool windowRan = false;
    EXPECT_EQ(start.Run([&](TInstallerStart&) { windowRan = true; }),
              c.installed ? 0 : TInstallerStart::kExitAfterWindow);
    EXPECT_EQ(windowRan, !c.installed);
    EXPECT_EQ(DirectoryExists(start.WorkDir()), c.installed);  // left behind for the next start
  }
}

}  // namespace
}  // namespace velmora
