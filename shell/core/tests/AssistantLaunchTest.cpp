// The device run mode's start-up decisions: the pre-check with the tax-number tool and its report,
// the archive refresh and its signature, the slim-up start and the hand-over to the assistant,
// against the device stand-ins, the development service and the stand-in programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "AssistantLaunch.h"
#include "AsynDownLoadFile.h"
#include "DesCipher.h"
#include "DevServerFixture.h"
#include "FakeDrives.h"
#include "Registry.h"
#include "f_WBXAppsafeExtInterface.h"

using namespace velmora;
using namespace velmora::shell;
using velmora::testing::CopyBuilt;
using velmora::testing::FakeDrives;
using velmora::testing::WaitForStarts;
using velmora::testing::WriteText;
using nlohmann::json;

namespace {

// Each test gets a sandbox with a program folder and fake drives holding one removable drive E, on
// which Device puts the portable device.
class AssistantLaunch : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    program_ = dir_ + "prog/";
    drives_ = std::make_unique<FakeDrives>(dir_);  // no drives of the machine looked at
    usb_ = drives_->Add('E', DriveType::Removable);
    ForceDirectories(program_);
    // The refresh's archive reader is given the folder above the archive's folder, which here is
    // program_, so the 7z library is copied there.
    WriteFileBytes(program_ + "7z.so", ReadFileBytes("/usr/lib/p7zip/7z.so"));
  }
  // Device sets this variable; unsetting it keeps the next test from finding the previous test's
  // device.
  void TearDown() override { unsetenv("VELMORA_DEVICE_DRIVE"); }

  // The device: its library beside the program, its version, applications and first taxpayer.
  void Device(const std::string& version, const std::string& taxpayer = "91440300MA5ABCDE1X",
              const std::string& apps = "092801GD010000") {
    CopyBuilt("WBXAppSafeguard.so", program_ + "CarryDesk/WBXAppSafeguard.so");
    // The ini holds the version and the application list and the JSON holds the first taxpayer;
    // the variable below points the device at the fake drive.
    WriteText(usb_ + "CarryDesk/WBXDevice.ini", "[device]\nversion=" + version + "\napps=" + apps + "\n");
    WriteText(usb_ + "CarryDesk/UserData/taxpayers.json", R"({"taxpayers":[{"nsrsbh":")" + taxpayer + R"("}]})");
    setenv("VELMORA_DEVICE_DRIVE", usb_.c_str(), 1);
  }

  // A tool archive with the list and the tool.
  void MakeArchive(const std::string& archive, const std::string& list) {
    const std::string content = dir_ + "content/";
    // Clearing the content folder keeps files of an earlier archive out of the new one.
    std::filesystem::remove_all(content);
    WriteText(content + "gdzqb2dzb.txt", list);
    CopyBuilt("Zqb2Dzb", content + "Zqb2Dzb");
    ForceDirectories(ExtractFilePath(archive));
    // 7z a adds to an existing archive, so the old one is removed first.
    std::filesystem::remove(archive);
    ASSERT_EQ(velmora::testing::RunProgram("/usr/bin/7z", {"a", "-bd", "-bso0", "-bsp0", "-mx1", "-y", archive, content + "gdzqb2dzb.txt", content + "Zqb2Dzb"}), 0);
  }

  TAssistantContext Context(std::vector<std::string> args) {
    // Dropping the device interface makes each context find the device anew on first use, after
    // Device may have changed it.
    device_.reset();
    TAssistantContext context;
    context.programDir = program_;
    context.args = std::move(args);
    context.runInZqbMode = IsRunInZqbMode(context.args);
    // The trace is locked because the refresh's background thread writes to it as well.
    context.trace = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock_);
      trace_.push_back(line);
    };
    context.device = [this]() -> TWBXExtInterface& {
      if (!device_) device_ = std::make_unique<TWBXExtInterface>(program_);
      return *device_;
    };
    context.assistantPath = [this] { return program_ + "Mrdq/MrdqAssistant"; };
    // Counting instead of ending the process lets the test see each hand-over.
    context.handOverWait = [this] { ++handOvers_; };
    return context;
  }
  bool Traced(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::find(trace_.begin(), trace_.end(), line) != trace_.end();
  }

  std::string program_, usb_;
  std::unique_ptr<FakeDrives> drives_;
  std::unique_ptr<TWBXExtInterface> device_;
  std::mutex lock_;
  std::vector<std::string> trace_;
  int handOvers_ = 0;
};

TEST(RunMode, FromTheArguments) {
  // The pattern may sit anywhere in an argument and in any case.
  EXPECT_TRUE(IsRunInZqbMode({"x", "--RunMode=ZQB-now"}));
  // Each argument is followed by ";", so "runmode=;zqb;" does not hold the pattern.
  EXPECT_FALSE(IsRunInZqbMode({"runmode=", "zqb"}));  // each argument ends with ";"
  EXPECT_FALSE(IsRunInZqbMode({}));
}

// Looking for the device scans the drives and, with no library found, starts its launcher: a start
// outside the device run mode never does.
TEST_F(AssistantLaunch, OutsideTheRunModeTheDeviceIsNeverLookedFor) {
  CopyBuilt("WBXLauncher", usb_ + "CarryDesk/WBXLauncher");
  MakeArchive(program_ + "Zqb2Dzb/gdzqb2dzb.7z", "91440300MA5ABCDE1X\n");
  // The context is made as the program makes it, not by Context.
  const auto context = MakeAssistantContext(program_, [](const std::string&) {}, [] { return std::string(); }, [] {});
  ASSERT_FALSE(context.runInZqbMode);
  EXPECT_FALSE(RunAssistantPreCheck(context));
  StartSlimUp(context, "GD_TKVQ_BWPR", "440300", "P");
  EXPECT_FALSE(ShouldHandOverToAssistant(context));
  // None of the three steps looked at a drive, although the archive and the launcher are there.
  EXPECT_EQ(drives_->scans, 0);
}

TEST_F(AssistantLaunch, PreCheckReportsOnlyInTheRunModeWithTheArchive) {
  velmora::testing::DevServerFixture collection(dir_ + "collection/", 7002);
  auto context = Context({});
  context.hotspotHost = collection.host;
  MakeArchive(program_ + "Zqb2Dzb/gdzqb2dzb.7z", "91440300MA5ABCDE1X\n");
  EXPECT_FALSE(RunAssistantPreCheck(context));  // no run mode
  std::filesystem::remove(program_ + "Zqb2Dzb/gdzqb2dzb.7z");
  context = Context({"runmode=zqb"});
  context.hotspotHost = collection.host;
  EXPECT_FALSE(RunAssistantPreCheck(context));  // no archive
  // Neither the archive without the run mode nor the run mode without the archive sends a report.
  EXPECT_TRUE(collection.server->Hotspots().empty());

  MakeArchive(program_ + "Zqb2Dzb/gdzqb2dzb.7z", "91440300MA5ABCDE1X\n");
  // With both present but no device, one report goes out with status 3 and zqbIn N.
  EXPECT_FALSE(RunAssistantPreCheck(context));  // the device is not there
  ASSERT_EQ(collection.server->Hotspots().size(), 1u);
  const json report = json::parse(collection.server->Hotspots()[0]);
  EXPECT_EQ(report["status"], "3");
  EXPECT_EQ(report["zqb"], "Y");
  EXPECT_EQ(report["zqbIn"], "N");
  EXPECT_EQ(report["reason"], "随行匣未插入");
  EXPECT_TRUE(Traced("启动：GetWBXVersion失败"));
  // Both the failed version read and the failed version test are traced.
  EXPECT_TRUE(Traced("启动：非6.1.0"));
}

TEST_F(AssistantLaunch, ListedTaxpayerInOtherCaseStartsTheTool) {
  velmora::testing::DevServerFixture collection(dir_ + "collection/", 7002);
  Device("V6.1.003", "91440300ma5abcde1x");
  // The list has another line and blanks around the number, and the device spells it in lower
  // case: the match ignores case and surrounding blanks.
  MakeArchive(program_ + "Zqb2Dzb/gdzqb2dzb.7z", "123\n 91440300MA5ABCDE1X \n");
  auto context = Context({"RUNMODE=ZQB"});
  context.hotspotHost = collection.host;
  EXPECT_TRUE(RunAssistantPreCheck(context));
  EXPECT_EQ(WaitForStarts("Zqb2Dzb").size(), 1u);
  ASSERT_EQ(collection.server->Hotspots().size(), 1u);  // sent once, before the tool ran
  const json report = json::parse(collection.server->Hotspots()[0]);
  EXPECT_EQ(report["status"], "1");
  // The report carries the number as the device spells it.
  EXPECT_EQ(report["nsrsbh"], "91440300ma5abcde1x");
  EXPECT_EQ(report["zqbIn"], "Y");
  EXPECT_TRUE(Traced("启动" + program_ + "Zqb2Dzb/Zqb2Dzb"));
}

TEST_F(AssistantLaunch, UnlistedTaxpayerAndOtherDevices) {
  struct Case {
    const char* version;
    const char* apps;
    const char* status;
    const char* reason;
  } cases[] = {
      {"V6.1.0", "092801GD010000", "2", ""},                       // not in the list
      {"V6.0.9", "092801GD010000", "3", "当前随行匣版本[V6.0.9]不到6.1.0"},
      {"V6.1.0", "07040100050000", "3", "税号未取到"},              // the device lacks the application
  };
  // Each case gets its own service folder, and its fixture ends with the iteration, so one report
  // per case is counted.
  for (const Case& c : cases) {
    velmora::testing::DevServerFixture collection(dir_ + c.version + c.apps + "/", 7002);
    Device(c.version, "91440300MA5ABCDE1X", c.apps);
    // The list never holds the device's taxpayer, so the tool is started in no case.
    MakeArchive(program_ + "Zqb2Dzb/gdzqb2dzb.7z", "other\n");
    auto context = Context({"runmode=zqb"});
    context.hotspotHost = collection.host;
    RunAssistantPreCheck(context);
    ASSERT_EQ(collection.server->Hotspots().size(), 1u);
    const json report = json::parse(collection.server->Hotspots()[0]);
    EXPECT_EQ(report["status"], c.status) << c.version << c.apps;
    EXPECT_EQ(report["reason"], c.reason) << c.version << c.apps;
  }
  EXPECT_TRUE(standins::ReadStartRecords("Zqb2Dzb").empty());
}

TEST_F(AssistantLaunch, DeviceVersionIsTestedPiecewise) {
  struct Case {
    const char* version;
    bool passes;
  } cases[] = {{"V6.1.0", true},  {"v6.2.1.5", true}, {"V6.0.9", false}, {"V7.0.0", false},
               {"6.1.0", false},  {"V6.1", true},     {"V6", false},     {"Vx.1.0", false}};
  // The cases show the rules: a leading V in any case is needed, the major must be 6, the minor at
  // least 1, a missing patch still passes, a missing minor fails, and a non-number fails.
  for (const Case& c : cases) {
    Device(c.version);
    const auto context = Context({});
    std::string version;
    EXPECT_EQ(CheckDeviceVersion(context, 6, 1, 0, &version), c.passes) << c.version;
    // The version read is handed back unchanged, prefix and case included.
    EXPECT_EQ(version, c.version);
    // The check traces -1 on a pass and 0 on a failure.
    EXPECT_TRUE(Traced(std::string("启动：ChkZQBVer = ") + (c.passes ? "-1" : "0")));
  }
}

// The products' registry records: the workbench 3.0 and the second product.
void InstallProduct(const std::string& code, const std::string& folder, const std::string& file) {
  // Each product is a key under the current user named by its code, holding its folder and program
  // file.
  auto key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\" + code);
  key.WriteString("InstalledPath", folder);
  key.WriteString("FileName", file);
}

TEST_F(AssistantLaunch, SlimUpStartByApplicationIdInAnyCase) {
  CopyBuilt("AppSlimUp_GSMrdq", program_ + "AppSlimUp_GSMrdq");
  CopyBuilt("AppSlimUp_Mrdq", program_ + "AppSlimUp_Mrdq");
  CopyBuilt("MrdqAssistant", program_ + "Mrdq/MrdqAssistant");
  CopyBuilt("TkvqWorkbench", dir_ + "wb/TkvqWorkbench");
  InstallProduct("22530100010000", dir_ + "wb\\", "TkvqWorkbench");
  InstallProduct("09730100030000", dir_ + "other", "Other");  // not there: no hand-over

  auto context = Context({});
  // A gd application id in lower case still picks the GS slim-up, whose area code is padded to ten
  // digits: "440300" becomes "4403000000".
  StartSlimUp(context, "gd_tkvq_bwpr", "440300", "07040100050000");
  auto gs = WaitForStarts("AppSlimUp_GSMrdq");
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(gs[0].args, std::vector<std::string>{"CPBM=07040100050000;AreaCode=4403000000;IsRunAtZqb=0"});
  EXPECT_EQ(WaitForStarts("MrdqAssistant").size(), 1u);  // the assistant took over
  // The slim-up start ended in one hand-over to the assistant.
  EXPECT_EQ(handOvers_, 1);

  StartSlimUp(context, "Hb_Tkvq_Bwpr", "130100", "P");  // GS slim-up, then the Mrdq slim-up
  EXPECT_EQ(WaitForStarts("AppSlimUp_GSMrdq", 2).size(), 2u);
  auto mrdq = WaitForStarts("AppSlimUp_Mrdq");
  ASSERT_EQ(mrdq.size(), 1u);
  // The Mrdq slim-up takes the area code unpadded and brings no hand-over.
  EXPECT_EQ(mrdq[0].args, std::vector<std::string>{"ChannelId=Bwpr20;AreaCode=130100"});
  EXPECT_EQ(handOvers_, 1);

  WriteText(dir_ + "other/Other", "");  // both installed: the workbench takes over
  StartSlimUp(context, "gd_TKVQ_bwpr", "440300", "P");
  EXPECT_EQ(WaitForStarts("TkvqWorkbench").size(), 1u);
  // With both products present the workbench takes over and no slim-up program starts.
  EXPECT_EQ(handOvers_, 2);
  EXPECT_TRUE(Traced("启动工作台3.0并退出聚账:" + dir_ + "wb/TkvqWorkbench"));
  EXPECT_EQ(standins::ReadStartRecords("AppSlimUp_GSMrdq").size(), 2u);  // not started again
}

TEST_F(AssistantLaunch, HandOverToTheAssistant) {
  Device("V6.1.3");
  CopyBuilt("MrdqAssistant", program_ + "Mrdq/MrdqAssistant");
  WriteText(program_ + "Config/EnviParams.cfg", R"({"EnviParams":{"areaCode":"130100","appID":"hb_tkvq_bwpr"}})");
  // Without the run mode there is no hand-over, whatever the other arguments.
  EXPECT_FALSE(ShouldHandOverToAssistant(Context({"needopenhelp"})));
  EXPECT_TRUE(Traced("助手启动：当前未按随行模式启动"));

  // Unins=1 in the device's ZsUnins.ini stops the hand-over even in the run mode.
  WriteText(usb_ + "CarryDesk/UserData/ZsUnins.ini", "[info]\nUnins=1\n");
  EXPECT_FALSE(ShouldHandOverToAssistant(Context({"runmode=zqb"})));
  std::filesystem::remove(usb_ + "CarryDesk/UserData/ZsUnins.ini");

  EXPECT_TRUE(ShouldHandOverToAssistant(Context({"RunMode=ZQB", "a b"})));
  const auto starts = WaitForStarts("MrdqAssistant");
  ASSERT_EQ(starts.size(), 1u);
  // The assistant gets "LaunchedByZQB" and "runmode=zqb" ahead of the original arguments, each
  // kept whole, "a b" included.
  EXPECT_EQ(starts[0].args, (std::vector<std::string>{"LaunchedByZQB", "runmode=zqb", "RunMode=ZQB", "a b"}));
  EXPECT_TRUE(Traced("助手启动：FNsrsbh = 91440300MA5ABCDE1X"));

  WriteText(program_ + "Config/EnviParams.cfg", R"({"EnviParams":{"areaCode":"440300","appID":"HB_TKVQ_BWPR"}})");
  // Area 440300 refuses the hand-over here although the application id is upper-case HB_TKVQ_BWPR.
  EXPECT_FALSE(ShouldHandOverToAssistant(Context({"runmode=zqb"})));
  EXPECT_TRUE(Traced("助手启动：区域不是13 且appid不是HB_TKVQ_BWPR"));
}

// The archive refresh against the development service's download.
class ArchiveRefresh : public AssistantLaunch {
protected:
  void SetUp() override {
    AssistantLaunch::SetUp();
    // A fresh key pair per test; the old list written below shows afterwards whether an archive
    // was extracted.
    key_ = devserver::NewToolKey();
    archive_ = program_ + "Zqb2Dzb/gdzqb2dzb.7z";
    WriteText(program_ + "Zqb2Dzb/gdzqb2dzb.txt", "old list\n");
  }
  // The service with the archive it hands out; `signs` with the key of the pair.
  std::unique_ptr<velmora::testing::DevServerFixture> Serve(bool signs) {
    const std::string folder = dir_ + "service/";
    // The served file sits at the path ToolArchiveUrl asks for, and its list holds "NEW123".
    MakeArchive(folder + "install/092801GD010000/gdzqb2dzb.7z", "NEW123\n");
    // Without signs the service is given no private key.
    return std::make_unique<velmora::testing::DevServerFixture>(folder, 0, signs ? key_.PrivateKey : std::string());
  }
  void Refresh(const std::string& host, const std::string& publicKey) {
    // Execute runs on the test thread rather than through Start, so its results are there to check
    // at once.
    TAsynDownLoadFile(archive_, ToolArchiveUrl(host), publicKey, [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock_);
      trace_.push_back(line);
    }).Execute();
  }
  bool NoDownloadLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(program_ + "Zqb2Dzb/")) {
      // Any file with the temporary prefix means a download was left behind.
      if (entry.path().filename().string().rfind("TMP_dzqb2dzb_", 0) == 0) return false;
    }
    return true;
  }
  devserver::TToolKey key_;
  std::string archive_;
};

TEST_F(ArchiveRefresh, SameSizeDownloadsNothing) {
  const auto service = Serve(true);
  const std::string served = ReadFileBytes(dir_ + "service/install/092801GD010000/gdzqb2dzb.7z");
  // Only the size is compared, so different content of the same size is kept.
  WriteText(archive_, std::string(served.size(), 'o'));  // another archive of that size
  Refresh(service->host, key_.PublicKey);
  EXPECT_EQ(ReadFileBytes(archive_), std::string(served.size(), 'o'));
  // Nothing was extracted either.
  EXPECT_EQ(ReadFileBytes(program_ + "Zqb2Dzb/gdzqb2dzb.txt"), "old list\n");
  EXPECT_TRUE(NoDownloadLeft());
}

TEST_F(ArchiveRefresh, UnverifiedArchiveIsNeverTaken) {
  struct Case {
    bool signs;
    bool rightKey;
    bool haveKey;
  } cases[] = {{true, false, true}, {false, true, true}, {true, true, false}};
  // The cases: signed under another key, unsigned under the right key, and signed with no key
  // configured.
  for (const Case& c : cases) {
    const auto service = Serve(c.signs);
    WriteText(archive_, "old archive");
    // An empty key stands for none; another key comes from a fresh pair.
    const std::string key = !c.haveKey ? "" : c.rightKey ? key_.PublicKey : devserver::NewToolKey().PublicKey;
    Refresh(service->host, key);
    EXPECT_EQ(ReadFileBytes(archive_), "old archive");
    EXPECT_EQ(ReadFileBytes(program_ + "Zqb2Dzb/gdzqb2dzb.txt"), "old list\n");  // nothing extracted
    // The tool file would exist only after extraction.
    EXPECT_FALSE(FileExists(program_ + "Zqb2Dzb/Zqb2Dzb"));
    EXPECT_TRUE(NoDownloadLeft());
  }
}

TEST_F(ArchiveRefresh, VerifiedArchiveReplacesTheOld) {
  const auto service = Serve(true);
  WriteText(archive_, "old archive");
  Refresh(service->host, key_.PublicKey);
  // The archive is replaced byte for byte, and the list and the tool come from its extraction.
  EXPECT_EQ(ReadFileBytes(archive_), ReadFileBytes(dir_ + "service/install/092801GD010000/gdzqb2dzb.7z"));
  EXPECT_EQ(ReadFileBytes(program_ + "Zqb2Dzb/gdzqb2dzb.txt"), "NEW123\n");
  EXPECT_TRUE(FileExists(program_ + "Zqb2Dzb/Zqb2Dzb"));
  EXPECT_TRUE(NoDownloadLeft());
}

}  // namespace
