// The installation check over the security module, the module's binding and its stand-in, and the
// service host with the help service.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "FakeDrives.h"
#include "HexText.h"
#include "Registry.h"
#include "Text.h"
#include "VLSvcAPIHelper.h"
#include "ZephpIOCtlImp.h"

using namespace velmora;
using namespace velmora::shell;
using velmora::testing::CopyBuilt;
using velmora::testing::WriteText;

namespace {

// The program around the check: what it was asked to do, in order.
class RecordingHost final : public IInstallCheckHost {
public:
  // Each call is kept as one line of text, so comparing `events` checks both what was asked and in
  // what order.
  void Trace(const std::string& line) override { events.push_back("trace " + line); }
  void CloseInstanceMutex() override { events.push_back("mutex closed"); }
  void ShowErrorBox(const std::string& text, const std::string& caption) override {
    events.push_back("box " + caption + ": " + text);
  }
  // Records the entry names in quotes and the install type, then always reports success, so any
  // later step is not cut short by a failed update.
  bool UpdateApp(const std::string& entryNames, int installType) override {
    events.push_back("update '" + entryNames + "' " + std::to_string(installType));
    return true;
  }
  void Terminate(int exitCode) override { events.push_back("exit " + std::to_string(exitCode)); }
  std::vector<std::string> events;
};

// Gives fixed answers. SecurityCheck also overwrites its text, so the trace line shows that text.
class FakeModule final : public IZephpIOCtlInf {
public:
  FakeModule(int security, int mda, int sqsj) : security_(security), mda_(mda), sqsj_(sqsj) {}
  int SecurityCheck(std::string& aParams) override {
    aParams = "changed=Hostela;";
    return security_;
  }
  int SqsjCheck(std::string& aParams) override {
    // The check must clear the text before asking the repair question. If it did not, the leftover
    // "changed=..." text would reach here and fail this expectation.
    EXPECT_EQ(aParams, "");  // emptied before the repair question
    aParams = "no repair;";
    return sqsj_;
  }
  int CheckMDASignVerify() override { return mda_; }

private:
  int security_, mda_, sqsj_;
};

// The line RecordingHost writes for the error box, made from the caption and kSystemDamagedText.
const std::string kBox = std::string("box 错误信息: ") + kSystemDamagedText;

// Passing means security, mda and sqsj are 0, 0 and 1. In the second case SqsjCheck returns 0,
// which traces as Pass and leads to an update before exiting with -1. In the third it returns 1,
// which traces as no Pass and exits with no update.
TEST(InstallationCheck, OutcomesOfTheModulesAnswers) {
  struct Case {
    int security, mda, sqsj;
    std::vector<std::string> events;
  } cases[] = {
      {0, 0, 1, {}},
      {0, 1, 0,  // the signature check alone fails it
       {"trace SecurityCheck not Pass! ------ :changed=Hostela;", "mutex closed", kBox,
        "trace SqsjCheck  Pass! ------ ", "update '' 0", "exit -1"}},
      {-1, 0, 1,
       {"trace SecurityCheck not Pass! ------ :changed=Hostela;", "mutex closed", kBox,
        "trace SqsjCheck no Pass! ------:no repair;", "exit -1"}},
  };
  for (const Case& c : cases) {
    FakeModule module(c.security, c.mda, c.sqsj);
    RecordingHost host;
    // CheckInstallation returns true exactly in the case where it asked the host for nothing.
    EXPECT_EQ(CheckInstallation(module, host), c.events.empty());
    EXPECT_EQ(host.events, c.events) << c.security << " " << c.mda;
  }
}

// The SHA-256 of the bytes as lowercase hex, the form a "hash  name" manifest line uses.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return LowerAscii(BytesToHex(std::string(reinterpret_cast<char*>(digest), size)));
}

// Reports whether any mapping in this process's address space has a line naming `path`. That shows
// whether the shared library was loaded.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

class SecurityModule : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    program_ = dir_ + "prog/";
    // Releasing the module both before and after each test means no test sees a module loaded by
    // an earlier one.
    ReleaseZephpIOCtl();
  }
  void TearDown() override { ReleaseZephpIOCtl(); }
  // A program folder as the installer leaves it: files, the module and the payload's manifest.
  void Install() {
    std::string manifest;
    // Each file holds "content of <name>". Its manifest line is the hash, two spaces and the
    // relative path, in this order: Hostela, then Config, then webapp.
    for (const char* file : {"Hostela", "Config/EnviParams.cfg", "webapp/index.html"}) {
      WriteText(program_ + file, std::string("content of ") + file);
      manifest += Sha256Hex(std::string("content of ") + file) + "  " + file + "\n";
    }
    CopyBuilt("ZephIOCtl.so", program_ + "Modules/ZephIOCtl.so");
    WriteText(program_ + "Modules/ZephIOCtl.sha256", manifest);
  }
  std::string program_;
};

// With the check off, the module file exists but is never mapped, nothing is recorded and the call
// returns true.
TEST_F(SecurityModule, CheckOffNeverLoadsTheModule) {
  Install();
  RecordingHost host;
  EXPECT_TRUE(CheckInstallation(program_, false, host));
  EXPECT_FALSE(Mapped(program_ + "Modules/ZephIOCtl.so"));
  EXPECT_TRUE(host.events.empty());
}

// Without the module the security text comes back empty, and the repair question also fails. So no
// update is asked for, only exit -1.
TEST_F(SecurityModule, CheckOnWithoutTheModuleEndsWithoutAnUpdate) {
  RecordingHost host;
  EXPECT_FALSE(CheckInstallation(program_, true, host));
  EXPECT_EQ(host.events, (std::vector<std::string>{"trace SecurityCheck not Pass! ------ :", "mutex closed", kBox,
                                                   "trace SqsjCheck no Pass! ------:", "exit -1"}));
  // An exit code of -1 is seen as status 255.
  EXPECT_EQ(static_cast<uint8_t>(-1), 255);  // the exit status the session sees
}

TEST_F(SecurityModule, StandInChecksTheProgramFolder) {
  Install();
  TZephpIOCtlImp module(program_);
  ASSERT_TRUE(module.isDllLoaded());
  std::string text = "check";
  // All files match the manifest, so the check returns 0 and leaves the text empty.
  EXPECT_EQ(module.SecurityCheck(text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(module.CheckMDASignVerify(), 0);

  WriteText(program_ + "webapp/index.html", "changed");
  // Changed contents make the check return 1 and report "changed=<path>;".
  EXPECT_EQ(module.SecurityCheck(text), 1);
  EXPECT_EQ(text, "changed=webapp/index.html;");
  RecordingHost host;
  EXPECT_FALSE(CheckInstallation(module, host));
  EXPECT_EQ(host.events.front(), "trace SecurityCheck not Pass! ------ :changed=webapp/index.html;");
  // Events 0 to 3 are the trace, the mutex, the box and the repair trace, so index 4 is the
  // update.
  EXPECT_EQ(host.events.at(4), "update '' 0");  // the manifest is there: a repair may run

  std::remove((program_ + "Config/EnviParams.cfg").c_str());
  // The index file is still changed, but Config comes first in the manifest. So only its missing
  // entry is reported.
  EXPECT_EQ(module.SecurityCheck(text), 1);
  EXPECT_EQ(text, "missing=Config/EnviParams.cfg;");  // the first listed of the two

  // An empty manifest lists nothing to compare, so the check returns 0.
  WriteText(program_ + "Modules/ZephIOCtl.sha256", "");
  EXPECT_EQ(module.SecurityCheck(text), 0);
}

class ServiceHost : public velmora::testing::SandboxTest {
protected:
  // The service host built as `library` in its folder, the help program beside the program.
  void Install(const std::string& library) {
    CopyBuilt(library, drive_ + "/Velmora/ZephEnvUpdate/VLService.so");
    program_ = dir_ + "prog/";
    CopyBuilt("ZephVelmoraHelp", program_ + "ZephVelmoraHelp");
  }
  std::string program_;
  // Opens the service's key under the registry's Services branch for reading. The result is empty
  // when the service is absent.
  static std::optional<RegistryKey> Service(const std::string& id) {
    return RegistryKey::Open(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + id, RegAccess::Read);
  }
};

TEST_F(ServiceHost, HelpServiceDeployedAndDeleted) {
  Install("VLService.so");
  const std::string& program = program_;
  TVLSvcAPIHelper helper;
  ASSERT_TRUE(helper.IsLoaded());
  // Installing writes the given version to the VLService key.
  EXPECT_TRUE(helper.InstallService("1.0.3"));
  EXPECT_EQ(Service("VLService")->ReadString("Version"), "1.0.3");

  std::vector<std::string> log;
  const TTraceLine keep = [&](const std::string& line) { log.push_back(line); };
  DeployHelpService("GD_TKVQ_BWPR", program, helper, keep);  // not the application that has one
  EXPECT_TRUE(log.empty());
  // With this id the help service is registered, pointing at the help program beside the program,
  // and one success line is logged.
  DeployHelpService("SH_TKVQ_BWPR", program, helper, keep);
  EXPECT_EQ(log, std::vector<std::string>{"帮助服务部署成功"});
  ASSERT_TRUE(Service("SH_TKVQ_BWPR"));
  EXPECT_EQ(Service("SH_TKVQ_BWPR")->ReadString("ImagePath"), program + "ZephVelmoraHelp");
  EXPECT_EQ(Service("SH_TKVQ_BWPR")->ReadString("EventPlan"), "180");

  EXPECT_TRUE(helper.DeleteService("SH_TKVQ_BWPR"));
  EXPECT_FALSE(Service("SH_TKVQ_BWPR"));
  // An id of ".." is refused.
  EXPECT_FALSE(helper.AddService("..", "SvcBin=/bin/sh;"));
}

TEST_F(ServiceHost, HostWithoutDeleteServiceOffersNothing) {
  Install("VLService_NoDelete.so");
  const std::string& program = program_;
  TVLSvcAPIHelper helper;
  // A library without DeleteService counts as not loaded, and every call on the helper then
  // returns false.
  EXPECT_FALSE(helper.IsLoaded());
  EXPECT_FALSE(helper.InstallService("1.0"));
  EXPECT_FALSE(helper.AddService("SH_TKVQ_BWPR", "SvcBin=x;"));
  EXPECT_FALSE(helper.DeleteService("SH_TKVQ_BWPR"));
  std::vector<std::string> log;
  // With the helper unloaded, deploying logs the failure line and registers nothing.
  DeployHelpService("SH_TKVQ_BWPR", program, helper, [&](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(log, std::vector<std::string>{"帮助服务部署失败!"});
  EXPECT_FALSE(Service("SH_TKVQ_BWPR"));
}

}  // namespace
