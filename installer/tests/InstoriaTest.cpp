// The installer program run as a process on the sandbox's system drive.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NamedMutex.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Registry.h"
#include "Resources.h"
#include "Sandbox.h"
#include "Text.h"
#include "ZipFixture.h"

namespace velmora {
namespace {

using testing::BinDir;
using testing::RunProgram;

std::string Description(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><system/><mainProduct><regInfo>"
         "<name>rnwqtbe</name><code>07380100010000</code><version>" +
         version + "</version></regInfo></mainProduct><products/></root>";
}

class InstoriaTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    setup_ = dir_ + "dl/setup";
    work_ = setup_ + "_RES/";
    payload_ = dir_ + "payload/";
    ForceDirectories(payload_ + "images/adv/");
    ForceDirectories(dir_ + "dl/");
    WriteFileBytes(payload_ + "syscfg.xml", Description("2.0.013"));
    WriteFileBytes(payload_ + "images/adv/1.png", std::string(3000, 'p'));
  }
  void Pack(const std::vector<std::string>& extra = {"--no-7z"}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {payload_, setup_});
    std::string out;
    ASSERT_EQ(RunProgram(BinDir() + "instoria-pack", args, &out), 0) << out;
  }
  int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    return RunProgram(setup_, args, out);
  }
  // Starts the installer, waits until `ready` holds (its window or box is up by then), asks it
  // to end as the session does (SIGTERM) and returns its exit code.
  int RunWithWindow(const std::vector<std::string>& args, const std::function<bool()>& ready) {
    const pid_t pid = testing::SpawnProbe(args, setup_);
    for (int i = 0; i < 400 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    return testing::WaitExitCode(pid);
  }
  std::string Log() const { return FileExists(setup_ + ".log") ? AnsiToUtf8(ReadFileBytes(setup_ + ".log")) : ""; }
  void Register(const std::string& version) {
    RegistryKey key =
        RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\07380100010000");
    key.WriteString("PID", "07380100010000");
    key.WriteString("Version", version);
  }
  std::string setup_, work_, payload_;
};

constexpr int kWindowClosed = 255;  // the exit code -1 as this system reports it

TEST_F(InstoriaTest, UnpacksItsPayloadAndHonoursInstallOnlyIfNeeded) {
  Pack({});  // with the 7-Zip library added
  const struct {
    std::vector<std::string> args;
    const char* registered;
    int exitCode;
  } cases[] = {
      {{"-i"}, "2.0.014", kWindowClosed},
      {{}, "2.0.013", kWindowClosed},
      {{" -I "}, "2.0.013", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Register(c.registered);
    if (c.exitCode == 0) {
      std::string out;
      EXPECT_EQ(Run(c.args, &out), c.exitCode);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(RunWithWindow(c.args, [&] { return FileExists(work_ + "syscfg.xml"); }), c.exitCode);
    }
    // The working folder goes with the window; without one it stays for the next start.
    EXPECT_EQ(DirectoryExists(work_), c.exitCode == 0);
  }
  EXPECT_TRUE(IsHidden(work_));
  EXPECT_EQ(ReadFileBytes(work_ + "syscfg.xml"), Description("2.0.013"));
  EXPECT_EQ(ReadFileBytes(work_ + "images/adv/1.png"), std::string(3000, 'p'));
  EXPECT_EQ(ReadFileBytes(work_ + "7z.so"), ReadFileBytes("/usr/lib/p7zip/7z.so"));
  EXPECT_TRUE(FileExists(work_ + "Temp/res.zip"));
}

TEST_F(InstoriaTest, ReusesAWorkingFolderUnpackedWhole) {
  Pack();
  ForceDirectories(work_ + "Temp/");
  WriteFileBytes(work_ + "syscfg.xml", Description("9.9.999"));
  WriteFileBytes(work_ + "Temp/unpacked", "");  // what an unpack that ran to its end leaves
  Register("9.9.999");  // installed by the earlier description only
  EXPECT_EQ(Run({"-i"}), 0);
  EXPECT_FALSE(FileExists(work_ + "Temp/res.zip"));
  EXPECT_FALSE(FileExists(work_ + "images/adv/1.png"));
}

TEST_F(InstoriaTest, SecondStartFromTheSamePathEndsAtOnce) {
  Pack();
  NamedMutex running = NamedMutex::Create(setup_);  // as the first instance holds it
  ASSERT_TRUE(running.IsOpen());
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(DirectoryExists(work_));
  running.Close();
  EXPECT_EQ(RunWithWindow({}, [&] { return FileExists(work_ + "syscfg.xml"); }), kWindowClosed);
  EXPECT_FALSE(DirectoryExists(work_));
}

TEST_F(InstoriaTest, PayloadWithABadMemberShowsTheError) {
  std::filesystem::copy_file(BinDir() + "Instoria", setup_);
  WriteResources(setup_,
                 {{"DATA", "CSZSRES", kLangChinesePRC,
                   testing::BuildZip({{"syscfg.xml", Description("1")}, {"../evil", "x"}})}});
  const std::string error =
      "[ExpandZipfile] 异常. ../evil: refused, its path leaves the destination folder";
  // The error box is up once the unpacking has ended.
  EXPECT_EQ(RunWithWindow({"-debug"}, [&] { return Log().find("退出ExpandZipfile.") != std::string::npos; }),
            kWindowClosed);
  EXPECT_FALSE(FileExists(dir_ + "dl/evil"));
  const std::string log = Log();
  for (const std::string& line :
       {std::string("进入ExpandZipfile."), error, std::string("退出ExpandZipfile.")})
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << " in\n" << log;
}

TEST_F(InstoriaTest, ProgramWithoutPayloadShowsTheError) {
  std::filesystem::copy_file(BinDir() + "Instoria", setup_);
  EXPECT_EQ(RunWithWindow({"-debug"}, [&] { return Log().find("释放资源异常: ") != std::string::npos; }),
            kWindowClosed);
  EXPECT_NE(Log().find("释放资源异常: "), std::string::npos) << Log();
}

// The installer as it ships: the start-up part unpacks the windowed installer (here the build's,
// on the machine's Qt) into the working folder's CefLib/ and becomes it. The switches, the exit
// code, the mutex, the payload and the working folder are the started file's.
TEST_F(InstoriaTest, StartUpPartRunsTheInstallerFromTheWorkingFolder) {
  ForceDirectories(dir_ + "runtime/");
  std::filesystem::copy_file(BinDir() + "Instoria", dir_ + "runtime/Instoria");
  Pack({"--no-7z", "--installer", BinDir() + "InstoriaStart", "--runtime", dir_ + "runtime"});
  Register("2.0.013");
  std::string out;
  EXPECT_EQ(Run({" -I "}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadFileBytes(work_ + "syscfg.xml"), Description("2.0.013"));
  EXPECT_EQ(ReadFileBytes(work_ + "CefLib/Instoria"), ReadFileBytes(BinDir() + "Instoria"));
  for (const auto& entry : std::filesystem::directory_iterator(work_))
    EXPECT_EQ(entry.path().filename().string().find("CefLib.part-"), std::string::npos) << entry.path();

  // A second start of the same file ends at once; the runtime left by the first is used as it is.
  const auto unpacked = std::filesystem::last_write_time(work_ + "CefLib/Instoria");
  NamedMutex running = NamedMutex::Create(setup_);
  ASSERT_TRUE(running.IsOpen());
  EXPECT_EQ(Run({}), 0);
  running.Close();
  EXPECT_EQ(std::filesystem::last_write_time(work_ + "CefLib/Instoria"), unpacked);

  Register("2.0.014");
  std::filesystem::remove_all(work_);  // unpacked afresh: the description shows the window is up
  EXPECT_EQ(RunWithWindow({"-i"}, [&] { return FileExists(work_ + "syscfg.xml"); }), kWindowClosed);
  EXPECT_FALSE(DirectoryExists(work_));  // the runtime goes with it
}

// A runtime that does not unpack whole is not run: the start-up part says why, ends as the
// installer would, and leaves no part of it in the working folder.
TEST_F(InstoriaTest, StartUpPartWithADamagedRuntimeSaysWhyAndLeavesNoHalfRuntime) {
  std::filesystem::copy_file(BinDir() + "InstoriaStart", setup_);
  WriteResources(setup_, {{"DATA", "CSZSRES", kLangChinesePRC, testing::BuildZip({{"syscfg.xml", Description("1")}})},
                          {"DATA", "RUNTIME", kLangNeutral, testing::BuildZip({{"Instoria", "x"}, {"../evil", "x"}})}});
  EXPECT_EQ(testing::WaitExitCode(testing::SpawnProbe({}, setup_, "", "", dir_ + "err")), kWindowClosed);
  const std::string said = ReadFileBytes(dir_ + "err");
  EXPECT_NE(said.find("安装程序无法启动: ../evil: refused, its path leaves the destination folder"), std::string::npos)
      << said;
  EXPECT_FALSE(FileExists(dir_ + "dl/evil"));
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "a part of the runtime stayed";
}

}  // namespace
}  // namespace velmora
