// The product update with the real shell and the development service's feed: 1.0 offered 1.1,
// staged in the background, switched at the next start or at once when the page asks; the
// refusals; kills during the download and the switch; the roll-back of a version that never gets
// ready; the repair of a damaged installation.
#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "DesCipher.h"
#include "DevServer.h"
#include "FsHookLog.h"
#include "HostelaFixture.h"
#include "Processes.h"
#include "ProfileFile.h"
#include "Sha256Hex.h"

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* kProduct = "07380100010000";

// Where the file-system hook kills the shell: just before, or just after, a rename onto a path
// ending so.
struct TKillPoint {
  const char* before;
  const char* after;
};

template <class Fixture>
class WithFeed : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    WriteFileBytes(this->dir_ + "devserver.json", "{}");
    server_ = std::make_unique<devserver::TDevServer>(this->dir_);
    ASSERT_GT(server_->Start(), 0);
    key_ = devserver::NewToolKey();
    server_->Updates().SetKey(key_.PrivateKey);
    Configure();
  }
  // The program folder's settings: the feed, its key, and a setting of the user's.
  void Configure() {
    WriteFileBytes(this->prog_ + "Config/Tessel.cfg",
                   json{{"Update",
                         {{"Feed", server_->BaseUrl() + "/update/" + kProduct + "/manifest.json"},
                          {"PublicKey", Base64Encode(key_.PublicKey)}}}}
                       .dump());
    json dync = json::parse(ReadFileBytes(this->prog_ + "Config/DyncParams.cfg"));
    dync["DyncParams"]["UserNote"] = "mine";
    WriteFileBytes(this->prog_ + "Config/DyncParams.cfg", dync.dump());
  }
  // 1.0 as installed, nothing of an update beside it.
  void Reinstall() {
    this->FreshProgramFolder();
    std::filesystem::remove_all(this->dir_ + "prog.update");
    Configure();
  }
  // Version `version` of the sample program folder, with files of its own. It delivers the test's
  // environment settings as installed: a setting the new version changes would reach the
  // installation, since the installation never changed it.
  void Publish(const std::string& version, std::map<std::string, std::string> files = {}, std::int64_t bytesPerSecond = 0) {
    files.emplace("Config/EnviParams.cfg", ReadFileBytes(this->prog_ + "Config/EnviParams.cfg"));
    devserver::TUpdateRelease release;
    release.ProductCode = kProduct;
    release.Version = version;
    release.Folder = BinDir() + "../samples/shell/";
    release.Files = std::move(files);
    release.BytesPerSecond = bytesPerSecond;
    server_->Updates().Publish(release);
  }
  // Version 1.1: another main page, and a setting of its own beside the user's.
  void PublishNext(std::int64_t bytesPerSecond = 0) {
    json dync = json::parse(ReadFileBytes(BinDir() + "../samples/shell/Config/DyncParams.cfg"));
    dync["DyncParams"]["NewKey"] = "1.1";
    Publish("1.1",
            {{"webapp/index.html", ReadFileBytes(BinDir() + "../samples/shell/webapp/index.html") + "<!-- 1.1 -->\n"},
             {"Config/DyncParams.cfg", dync.dump()}},
            bytesPerSecond);
  }
  bool LogHas(const std::string& text, std::chrono::seconds limit = 60s) {
    return this->WaitFor([&] { return this->WebCoreLog().find(text) != std::string::npos; }, limit);
  }
  // Ends the running shell as the session would; its exit code.
  int End(std::future<int>& shell) {
    const int pid = this->ShellPid();
    if (pid > 0) RunProgram("/bin/kill", {"-TERM", std::to_string(pid)});
    if (shell.wait_for(60s) != std::future_status::ready) return -1;
    return shell.get();
  }
  std::string Version() {
    auto record = RegistryKey::Open(RegRoot::CurrentUser, std::string("\\SOFTWARE\\VelMora\\") + kProduct);
    return record ? record->ReadString("Version") : "";
  }
  std::string Page() { return ReadFileBytes(this->prog_ + "webapp/index.html"); }
  // A delivered file of the installed version replaced, its digest in the installation check's
  // list with it.
  void Deliver(const std::string& path, const std::string& bytes) {
    WriteFileBytes(this->prog_ + path, bytes);
    const std::string list = this->prog_ + "Modules/ZephIOCtl.sha256";
    std::string digests = ReadFileBytes(list);
    const size_t line = digests.find("  " + path + "\n");
    ASSERT_NE(line, std::string::npos);
    digests.replace(line - 64, 64, FileSha256Hex(this->prog_ + path).value_or(""));
    WriteFileBytes(list, digests);
  }

  std::unique_ptr<devserver::TDevServer> server_;
  devserver::TToolKey key_;
};

using HostelaUpdate = WithFeed<HostelaProcess>;

constexpr const char* kReady = "OnMainFormEvent IN loomhost://app/";

TEST_F(HostelaUpdate, StagesInTheBackgroundAndRunsTheNewVersionFromTheNextStartWithTheUsersSettings) {
  PublishNext();
  auto first = Start();
  ASSERT_TRUE(LogHas("update: version 1.1 is staged for the next start"));
  EXPECT_TRUE(LogHas(kReady));
  EXPECT_EQ(Page().find("<!-- 1.1 -->"), std::string::npos);
  EXPECT_EQ(End(first), 0);

  auto second = Start();
  ASSERT_TRUE(LogHas("update: version 1.1 reached page-ready and is kept")) << WebCoreLog();
  const std::string log = WebCoreLog();
  EXPECT_LT(log.find("update: switched from version 1.0 to 1.1"), log.find("UpdateApp: starting " + prog_ + "Hostela"));
  EXPECT_NE(Page().find("<!-- 1.1 -->"), std::string::npos);
  EXPECT_EQ(Version(), "1.1");
  const json dync = json::parse(ReadFileBytes(prog_ + "Config/DyncParams.cfg"))["DyncParams"];
  EXPECT_EQ(dync["UserNote"], "mine");
  EXPECT_EQ(dync["NewKey"], "1.1");
  EXPECT_EQ(Trace().find("SecurityCheck not Pass!"), std::string::npos);  // 1.1 is whole
  EXPECT_EQ(End(second), 0);
}

TEST_F(HostelaUpdate, RefusalsLeaveTheInstalledVersionRunning) {
  const struct {
    const char* name;
    std::function<void()> publish;
    std::function<bool(const std::string&, std::string&)> tamper;
    const char* line;
  } cases[] = {
      {"a bad signature", [this] { PublishNext(); },
       [](const std::string& p, std::string& b) { if (p.ends_with(".sig")) b[0] ^= 1; return true; },
       "update refused: the signature does not match; version 1.0 stays"},
      {"no signature", [this] { PublishNext(); }, [](const std::string& p, std::string&) { return !p.ends_with(".sig"); },
       "update refused: the manifest http://"},
      {"not newer", [this] { Publish("1.0"); }, nullptr, "update: version 1.0 is not above the installed 1.0"},
      {"expired",
       [this] { server_->Updates().Publish({kProduct, "1.1", "", BinDir() + "../samples/shell/", {}, std::time(nullptr) - 60}); },
       nullptr, "update refused: the manifest of version 1.1 has expired"},
      {"another product",
       [this] { server_->Updates().Publish({"07380100020000", "1.1", "", BinDir() + "../samples/shell/", {}, 0, kProduct}); },
       nullptr, "update refused: the manifest is for product 07380100020000, not 07380100010000"},
      {"a package that differs", [this] { PublishNext(); },
       [](const std::string& p, std::string& b) { if (p.ends_with(".zip")) b[b.size() / 2] ^= 1; return true; },
       "update refused: the package from http://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reinstall();
    c.publish();
    server_->Updates().SetTamper(c.tamper);
    auto shell = Start();
    EXPECT_TRUE(LogHas(c.line)) << WebCoreLog();
    EXPECT_TRUE(LogHas(kReady));
    EXPECT_EQ(WebCoreLog().find("is staged"), std::string::npos);
    EXPECT_FALSE(DirectoryExists(dir_ + "prog.update/new"));
    EXPECT_EQ(End(shell), 0);
  }
}

TEST_F(HostelaUpdate, AKilledDownloadResumesAtTheNextStart) {
  Publish("1.1", {}, 0);
  devserver::TUpdateFeed::TAnswer package;
  server_->Updates().Answer(std::string(kProduct) + "/1.1/package.zip", package);
  PublishNext(static_cast<std::int64_t>(package.Body.size() / 8));  // about eight seconds
  auto first = Start();
  // Killed once a quarter of the package is on disk, as the download's state file says.
  ProfileFile state(dir_ + "prog.update/package-1.1.zip.sdc");
  const auto durable = [&] { return std::stoull(state.ReadString("download", "downloadedSize", "0")); };
  ASSERT_TRUE(WaitFor([&] { return durable() > package.Body.size() / 4; }));
  const int pid = ShellPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
  const auto kept = durable();

  PublishNext();
  auto second = Start();
  EXPECT_TRUE(LogHas("update: version 1.1 is staged for the next start"));
  const auto ranges = server_->Updates().Ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(End(second), 0);
}

TEST_F(HostelaUpdate, AKillDuringTheSwitchLeavesAWholeVersionAndTheNextStartRunsTheNewOne) {
  const TKillPoint points[] = {{"prog.update/new", ""}, {"", "prog.update/new"}};
  for (const auto& point : points) {
    SCOPED_TRACE(std::string("before ") + point.before + ", after " + point.after);
    Reinstall();
    PublishNext();
    auto staging = Start();
    ASSERT_TRUE(LogHas("is staged for the next start"));
    EXPECT_EQ(End(staging), 0);

    auto killed = Start({}, FsHookEnvironment(dir_ + "fs.log", point.before, point.after));
    ASSERT_EQ(killed.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(killed.get(), -1);  // killed, as the wrapper passes it on
    // One whole version: every delivered file as its list says.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "cd '" + prog_ + "' && sha256sum --quiet -c Modules/ZephIOCtl.sha256"}), 0);

    auto next = Start();
    EXPECT_TRUE(LogHas("update: version 1.1 reached page-ready and is kept")) << WebCoreLog();
    EXPECT_NE(Page().find("<!-- 1.1 -->"), std::string::npos);
    EXPECT_EQ(End(next), 0);
  }
}

TEST_F(HostelaUpdate, AVersionThatNeverReachesPageReadyIsRolledBack) {
  // 1.1's main page is one the web core never shows as ready.
  json manifest = json::parse(ReadFileBytes(BinDir() + "../samples/shell/MainFest.cfg"));
  manifest["MainPage"] = "http://127.0.0.1:1/";
  Publish("1.1", {{"MainFest.cfg", manifest.dump()}});
  auto staging = Start();
  ASSERT_TRUE(LogHas("is staged for the next start"));
  EXPECT_EQ(End(staging), 0);

  auto trial = Start();
  ASSERT_TRUE(LogHas("UpdateApp: starting"));
  ASSERT_TRUE(WaitFor([&] { return Trace().rfind("Hostela Run ------ 20") > Trace().rfind("Hostela Run ------ 10"); }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(End(trial), 0);
  EXPECT_EQ(WebCoreLog().find("reached page-ready"), std::string::npos);

  auto next = Start();
  EXPECT_TRUE(LogHas("update: version 1.1 did not reach page-ready at its first start and was rolled back to 1.0"));
  EXPECT_TRUE(LogHas("update refused: version 1.1 was rolled back before; version 1.0 stays"));
  EXPECT_TRUE(LogHas(kReady));
  EXPECT_EQ(json::parse(ReadFileBytes(prog_ + "MainFest.cfg"))["MainPage"], "webapp/index.html");
  EXPECT_EQ(End(next), 0);
}

// 1.0's main page as a page author would write it: it asks at once (nothing is staged before the
// first page-ready), then as soon as the update is staged; each answer goes to the shell's log.
constexpr const char* kAskingPage = R"(<!DOCTYPE html><html><body><script>
  Loomhost.notify('asked early ' + JSON.stringify(Loomhost.applyUpdate()));
  var timer = setInterval(function () {
    if (Loomhost.updateStatus().state !== 'staged') return;
    clearInterval(timer);
    Loomhost.notify('asked ' + JSON.stringify(Loomhost.applyUpdate()));
  }, 100);
</script></body></html>)";
// 1.1's main page says what it sees.
constexpr const char* kReportingPage = R"(<!DOCTYPE html><html><body><script>
  Loomhost.notify('sees ' + JSON.stringify(Loomhost.updateStatus()));
</script></body></html>)";

class HostelaRestart : public HostelaUpdate {
protected:
  void SetUp() override {
    HostelaUpdate::SetUp();
    Deliver("webapp/index.html", kAskingPage);
    Publish("1.1", {{"webapp/index.html", kReportingPage}});
  }
  // The shell started in place of the one that ended: ended now, as the session would.
  void TearDown() override {
    for (const auto& program : ProgramsRunningFrom(prog_)) {
      kill(program.pid, SIGTERM);
      if (WaitForProcess(program.pid, std::chrono::seconds(30)) != WaitResult::Ended) EndProcess(program.pid);
    }
    HostelaUpdate::TearDown();
  }
  std::string CommandLineOf(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
  }
};

TEST_F(HostelaRestart, ThePageAsksAndTheNewVersionStartsAtOnceWithTheSameCommandLine) {
  auto old = Start({"from=restart-test"});
  EXPECT_TRUE(LogHas(R"(OnMainFormEvent IN asked early {"message":"no update is staged","restart":false})"));
  // The page's own report of the answer may be dropped: the shell is already ending by then.
  ASSERT_TRUE(LogHas("update: a page asked for version 1.1 now")) << WebCoreLog();
  ASSERT_EQ(old.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(old.get(), 0);

  ASSERT_TRUE(LogHas("update: version 1.1 reached page-ready and is kept")) << WebCoreLog();
  const std::string log = WebCoreLog();
  EXPECT_LT(log.find("update: a page asked for version 1.1 now"), log.find("动作注册表已释放"));  // the end in order
  EXPECT_LT(log.find("动作注册表已释放"), log.find("update: switched from version 1.0 to 1.1"));
  EXPECT_LT(log.find("update: switched from version 1.0 to 1.1"), log.find("UpdateRestart: starting " + prog_ + "Hostela"));
  EXPECT_TRUE(LogHas(R"("installed":"1.1")"));
  const std::string seen = log.substr(log.rfind("OnMainFormEvent IN sees "));
  EXPECT_NE(seen.find(R"("last":{"from":"1.0","kind":"switched","to":"1.1"})"), std::string::npos) << seen;
  EXPECT_EQ(Version(), "1.1");
  EXPECT_EQ(json::parse(ReadFileBytes(prog_ + "Config/DyncParams.cfg"))["DyncParams"]["UserNote"], "mine");
  const auto running = ProgramsRunningFrom(prog_);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(CommandLineOf(running.front().pid).find("from=restart-test"), std::string::npos);
}

// Killed after its end, before the switch began, and after the swap, before 1.1 started: the
// program folder holds a whole version, and the next start runs 1.1.
TEST_F(HostelaRestart, AKillBetweenTheEndAndTheNewStartLeavesAWholeVersion) {
  const TKillPoint points[] = {{"prog.update/switch.json", ""}, {"", "prog.update/previous"}};
  for (const auto& point : points) {
    SCOPED_TRACE(std::string("before ") + point.before + ", after " + point.after);
    Reinstall();
    Deliver("webapp/index.html", kAskingPage);
    auto killed = Start({}, FsHookEnvironment(dir_ + "fs.log", point.before, point.after));
    ASSERT_EQ(killed.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(killed.get(), -1);  // killed, as the wrapper passes it on
    EXPECT_NE(WebCoreLog().find("动作注册表已释放"), std::string::npos);  // after the end
    EXPECT_TRUE(ProgramsRunningFrom(prog_).empty());
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "cd '" + prog_ + "' && sha256sum --quiet -c Modules/ZephIOCtl.sha256"}), 0);

    auto next = Start();
    EXPECT_TRUE(LogHas("update: version 1.1 reached page-ready and is kept")) << WebCoreLog();
    EXPECT_TRUE(LogHas(R"("installed":"1.1")"));
    EXPECT_EQ(End(next), 0);
  }
}

using HostelaRepair = WithFeed<HostelaOnScreen>;

// The box of a damaged installation, closed by the user, starts the repair update; the next start
// passes the installation check.
TEST_F(HostelaRepair, ADamagedFileIsPutBackAndTheCheckPassesAfterwards) {
  Publish("1.0");
  const std::string page = Page();
  WriteFileBytes(prog_ + "webapp/index.html", "<html>altered</html>");
  StartOnScreen();
  const std::string box = XDoTool({"search", "--sync", "--onlyvisible", "--name", "^错误信息$"});
  ASSERT_FALSE(box.empty());
  XDoTool({"windowfocus", "--sync", box.substr(0, box.find('\n')), "key", "Return"});
  ASSERT_TRUE(ShellEnded(60s));
  EXPECT_EQ(shellExit_, 255);
  EXPECT_NE(WebCoreLog().find("repair: webapp/index.html put back"), std::string::npos) << WebCoreLog();
  EXPECT_EQ(Page(), page);

  std::filesystem::remove_all(prog_ + "Temp");
  auto again = Start();
  EXPECT_TRUE(LogHas(kReady));
  EXPECT_EQ(Trace().find("SecurityCheck not Pass!"), std::string::npos);
  EXPECT_EQ(End(again), 0);
}

}  // namespace
