// The product update without the shell: the signed manifest's rules, the background staging
// against the development service's feed, the switch with its user files, trial and roll-back,
// crashes at every step of a switch (a probe process killed by the file-system hook), and the
// repair.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "DevServer.h"
#include "FsHookLog.h"
#include "ProbeProcess.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Sandbox.h"
#include "Sha256Hex.h"
#include "UpdateCarry.h"
#include "Updater.h"

using namespace loomhost;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProduct = "07380100010000";

// Every file below a folder with its content, the update's own bookkeeping left out.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!velmora::DirectoryExists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_regular_file() && path.rfind("Update/", 0) != 0 && path.rfind("Log/", 0) != 0 &&
        path.rfind("Config/", 0) != 0)
      files[path] = velmora::ReadFileBytes(entry.path().string());
  }
  return files;
}

void WriteTree(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    velmora::ForceDirectories(velmora::ExtractFilePath(dir + path));
    velmora::WriteFileBytes(dir + path, bytes);
  }
}

const std::map<std::string, std::string> kOld = {{"Hostela", "program 1.0"}, {"webapp/index.html", "page 1.0"},
                                                  {"webapp/old.js", "gone in 1.1"}};
const std::map<std::string, std::string> kNew = {{"Hostela", "program 1.1"}, {"webapp/index.html", "page 1.1"},
                                                  {"webapp/new/app.js", "new in 1.1"}};
// What the program folder holds beside the product's files: no version delivered them.
const std::map<std::string, std::string> kOthers = {{"ZephLedger/Ledgerlink", "the second product"},
                                                    {"ZephLedger/data/ledger.db", "its data"},
                                                    {"uninstall.dat", "[regInfo]"},
                                                    {"Uninstall", "the uninstall program"},
                                                    {"mine/notes.txt", "the user's"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> version,
                                        const std::map<std::string, std::string>& more) {
  version.insert(more.begin(), more.end());
  return version;
}

class Update : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    prog_ = dir_ + "Velmora/ZephPortal/";
    stage_ = dir_ + "Velmora/ZephPortal.update/";
    WriteTree(prog_, kOld);
    WriteTree(prog_, kOthers);
    // The settings as 1.0 delivered them, then as the user changed them.
    WriteTree(prog_, {{"Config/DyncParams.cfg",
                       R"({"DyncParams":{"ProductCode":"07380100010000","splashWait":"3000","Host":"http://a"}})"}});
    RecordDeliveredSettings(prog_);
    WriteTree(prog_, {{"Config/DyncParams.cfg", R"({"DyncParams":{"ProductCode":"07380100010000","splashWait":"3000",)"
                                                R"("Host":"http://mine","UserNote":"mine"}})"},
                      {"Log/Loomhost_2026-12-01.log", "an old line\n"}});
    WriteTree(dir_ + "release/", kNew);
    WriteTree(dir_ + "release/", {{"Config/DyncParams.cfg", R"({"DyncParams":{"ProductCode":"07380100010000",)"
                                                            R"("splashWait":"2500","Host":"http://b","NewKey":"1.1"}})"},
                                  {"Config/Tessel.cfg", R"({"Update":{"Feed":"http://feed/1.1"}})"}});
    WriteTree(dir_ + "installed/", kOld);
    velmora::WriteFileBytes(dir_ + "devserver.json", "{}");
    server_ = std::make_unique<velmora::devserver::TDevServer>(dir_);
    ASSERT_GT(server_->Start(), 0);
    key_ = velmora::devserver::NewToolKey();
    velmora::WriteFileBytes(dir_ + "key", key_.PublicKey);
    server_->Updates().SetKey(key_.PrivateKey);
    Publish("1.0", dir_ + "installed/");  // the installed version's signed list
    Publish("1.1", dir_ + "release/");
  }
  void Publish(const std::string& version, const std::string& folder, std::int64_t bytesPerSecond = 0) {
    velmora::devserver::TUpdateRelease release;
    release.ProductCode = kProduct;
    release.Version = version;
    release.Folder = folder;
    release.BytesPerSecond = bytesPerSecond;
    server_->Updates().Publish(release);
  }
  TUpdateSettings Settings(const std::string& installed) {
    return {server_->BaseUrl() + "/update/" + kProduct + "/manifest.json", key_.PublicKey, kProduct, installed, 120, 0};
  }
  std::string Log() const { return log_; }
  std::unique_ptr<TUpdater> Updater() {
    return std::make_unique<TUpdater>(prog_, [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(logLock_);
      log_ += line + "\n";
    });
  }
  // The final state of the background check.
  json WaitStatus(TUpdater& updater) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      const json status = json::parse(updater.Status());
      const std::string state = status["state"];
      if (state != "idle" && state != "checking" && state != "downloading") return status;
      std::this_thread::sleep_for(20ms);
    }
    return json::parse(updater.Status());
  }
  // One start as the probe process makes it, under the file-system hook's kill points.
  std::string Probe(const std::string& installed, const std::string& extra = "", const std::string& killBefore = "",
                    const std::string& killAfter = "") {
    std::string out;
    std::vector<std::string> args{"60", velmora::testing::BinDir() + "webcore_update_probe", prog_,
                                  Settings(installed).Feed, dir_ + "key", installed};
    if (!extra.empty()) args.push_back(extra);
    velmora::testing::RunProgram("/usr/bin/timeout", args, &out,
                                 velmora::testing::FsHookEnvironment(dir_ + "fs.log", killBefore, killAfter));
    return out;
  }
  // The program folder holds `version` and, beside it, everything no version delivered.
  // 1.1 staged by the background check of a start of 1.0.
  void Stage() {
    auto staging = Updater();
    staging->Start(Settings("1.0"));
    ASSERT_EQ(WaitStatus(*staging)["state"], "staged") << Log();
  }
  bool Holds(const std::map<std::string, std::string>& version) { return Tree(prog_) == With(version, kOthers); }
  // A fresh program folder of version 1.0 and no staging folder.
  void Reinstall() {
    fs::remove_all(prog_);
    fs::remove_all(stage_);
    WriteTree(prog_, kOld);
    WriteTree(prog_, kOthers);
  }

  std::string prog_, stage_;
  std::unique_ptr<velmora::devserver::TDevServer> server_;
  velmora::devserver::TToolKey key_;
  std::mutex logLock_;
  std::string log_;
};

json Config(const std::string& file) { return json::parse(velmora::ReadFileBytes(file)); }

TEST(UpdateManifest, IsTakenOnlySignedForUsNewerAndUnexpired) {
  const auto key = velmora::devserver::NewToolKey();
  const json good = {{"productCode", kProduct}, {"version", "1.1"}, {"minVersion", "1.0"},
                     {"expires", 2000}, {"urls", {"http://h/p.zip"}}, {"size", 10},
                     {"sha256", velmora::Sha256Hex("p")}, {"files", {{"Hostela", velmora::Sha256Hex("x")}}}};
  const TManifestPolicy policy{key.PublicKey, kProduct, "1.0", false, {"1.2"}, 1000};
  const struct {
    const char* name;
    std::function<void(json&, TManifestPolicy&, std::string& signature)> change;
    const char* refusal;  // empty: taken
  } cases[] = {
      {"as signed", [](json&, TManifestPolicy&, std::string&) {}, ""},
      {"a repair of the installed version",
       [](json& m, TManifestPolicy& p, std::string&) { m["version"] = "1.0", p.SameVersion = true; }, ""},
      {"version 1.10 above 1.9", [](json& m, TManifestPolicy& p, std::string&) { m["version"] = "1.10", p.InstalledVersion = "1.9"; }, ""},
      {"a changed byte in the signature", [](json&, TManifestPolicy&, std::string& s) { s[5] ^= 1; }, "signature does not match"},
      {"no signature", [](json&, TManifestPolicy&, std::string& s) { s.clear(); }, "signature does not match"},
      {"no key configured", [](json&, TManifestPolicy& p, std::string&) { p.PublicKey.clear(); }, "no public key"},
      {"another product", [](json& m, TManifestPolicy&, std::string&) { m["productCode"] = "07380100020000"; }, "for product 07380100020000"},
      {"expired", [](json& m, TManifestPolicy&, std::string&) { m["expires"] = 1000; }, "has expired"},
      {"the installed version again", [](json& m, TManifestPolicy&, std::string&) { m["version"] = "1.0"; }, "not above the installed 1.0"},
      {"an older version", [](json& m, TManifestPolicy&, std::string&) { m["version"] = "0.9"; }, "not above the installed"},
      {"not from the installed version", [](json& m, TManifestPolicy& p, std::string&) { p.InstalledVersion = "0.9"; (void)m; }, "does not update from 0.9"},
      {"a version rolled back before", [](json& m, TManifestPolicy&, std::string&) { m["version"] = "1.2"; }, "rolled back before"},
      {"a repair of another version", [](json&, TManifestPolicy& p, std::string&) { p.SameVersion = true; }, "not the installed 1.0"},
      {"a file outside the folder", [](json& m, TManifestPolicy&, std::string&) { m["files"]["../Hostela"] = velmora::Sha256Hex("x"); }, "leaves the program folder"},
      {"an absolute file", [](json& m, TManifestPolicy&, std::string&) { m["files"]["/etc/passwd"] = velmora::Sha256Hex("x"); }, "leaves the program folder"},
      {"a version that is a path", [](json& m, TManifestPolicy&, std::string&) { m["version"] = "2/../x"; }, "not dotted numbers"},
      {"a digest that is no SHA-256", [](json& m, TManifestPolicy&, std::string&) { m["sha256"] = "abc"; }, "not described"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json manifest = good;
    TManifestPolicy p = policy;
    std::string signature;
    c.change(manifest, p, signature);  // the signature's own changes come after signing
    const std::string text = manifest.dump();
    std::string signed_ = velmora::devserver::SignTool(key.PrivateKey, text);
    if (std::string(c.name).find("signature") != std::string::npos) c.change(manifest, p, signed_);
    std::string refusal;
    const auto taken = AcceptManifest(text, signed_, p, refusal);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(taken) << refusal;
    } else {
      EXPECT_FALSE(taken);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
}

TEST(UpdateManifest, AddressesOfVersionsAndPackages) {
  EXPECT_EQ(VersionManifestUrl("http://h:1/update/P/manifest.json", "1.0"), "http://h:1/update/P/1.0/manifest.json");
  EXPECT_EQ(ResolveUrl("http://h:1/update/P/manifest.json", "/update/P/1.1/package.zip"), "http://h:1/update/P/1.1/package.zip");
  EXPECT_EQ(ResolveUrl("http://h:1/update/P/manifest.json", "1.1/package.zip"), "http://h:1/update/P/1.1/package.zip");
  EXPECT_EQ(ResolveUrl("http://h:1/a", "https://mirror/p.zip"), "https://mirror/p.zip");
  EXPECT_LT(CompareVersions("1.9", "1.10"), 0);
  EXPECT_EQ(CompareVersions("1.1", "1.1.0"), 0);
}

TEST_F(Update, StagesInTheBackgroundSwitchesAtTheNextStartAndKeepsTheUsersFiles) {
  auto first = Updater();
  EXPECT_EQ(first->Start(Settings("1.0")), TStartOutcome::Unchanged);
  EXPECT_EQ(WaitStatus(*first)["state"], "staged") << Log();
  first->Stop();
  EXPECT_TRUE(Holds(kOld));  // nothing changes while the version runs
  EXPECT_EQ(Tree(stage_ + "new/"), kNew);
  struct stat state {};  // the user's alone: no other account steers the next start
  ASSERT_EQ(stat((stage_ + "state.json").c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 0777, 0600u);

  // The next start switches and asks for the new version to be started.
  auto second = Updater();
  EXPECT_EQ(second->Start(Settings("1.0")), TStartOutcome::Restart) << Log();
  EXPECT_FALSE(second->Running());
  EXPECT_TRUE(Holds(kNew));
  // Settings: the user's changes stay, what the user left as delivered takes 1.1's value.
  const json dync = Config(prog_ + "Config/DyncParams.cfg")["DyncParams"];
  EXPECT_EQ(dync["UserNote"], "mine");
  EXPECT_EQ(dync["Host"], "http://mine");
  EXPECT_EQ(dync["splashWait"], "2500");
  EXPECT_EQ(dync["NewKey"], "1.1");
  EXPECT_EQ(Config(prog_ + "Config/Tessel.cfg")["System"]["ver"], "1.1");
  EXPECT_EQ(Config(prog_ + "Config/Tessel.cfg")["Update"]["Feed"], "http://feed/1.1");
  EXPECT_EQ(velmora::ReadFileBytes(prog_ + "Log/Loomhost_2026-12-01.log"), "an old line\n");
  EXPECT_EQ(json::parse(second->Status())["last"]["kind"], "switched");

  // The new version's start: on trial until page-ready, then kept and the old one cleared away.
  auto third = Updater();
  EXPECT_EQ(third->Start(Settings("1.1")), TStartOutcome::Unchanged);
  EXPECT_EQ(WaitStatus(*third)["state"], "trial");
  third->PageReady();
  EXPECT_EQ(json::parse(third->Status())["state"], "current");
  EXPECT_NE(Log().find("version 1.1 reached page-ready and is kept"), std::string::npos);
  auto fourth = Updater();
  EXPECT_EQ(fourth->Start(Settings("1.1")), TStartOutcome::Unchanged);
  EXPECT_EQ(WaitStatus(*fourth)["state"], "current");
  EXPECT_FALSE(velmora::DirectoryExists(stage_ + "previous"));
  EXPECT_TRUE(Holds(kNew));
}

// A page's request: only a staged version whose signed manifest still holds is offered, and the
// switch then is the start's, so the new version's first start is its trial.
TEST_F(Update, AStagedVersionIsSwitchedToAtOnceWhenAsked) {
  auto running = Updater();
  EXPECT_EQ(running->StagedVersion(Settings("1.0")), "");  // nothing staged yet
  running->Start(Settings("1.0"));
  ASSERT_EQ(WaitStatus(*running)["state"], "staged");
  EXPECT_EQ(running->StagedVersion(Settings("1.0")), "1.1");

  // A staged copy whose signature no longer holds is not offered, and stays for the start to drop.
  const std::string signature = stage_ + "new/Update/manifest.json.sig";
  const std::string good = velmora::ReadFileBytes(signature);
  velmora::WriteFileBytes(signature, std::string(good.size(), 'x'));
  EXPECT_EQ(running->StagedVersion(Settings("1.0")), "");
  velmora::WriteFileBytes(signature, good);

  EXPECT_EQ(running->SwitchNow(Settings("1.0")), TStartOutcome::Restart) << Log();
  EXPECT_FALSE(running->Running());
  EXPECT_TRUE(Holds(kNew));
  EXPECT_EQ(Config(prog_ + "Config/DyncParams.cfg")["DyncParams"]["UserNote"], "mine");
  EXPECT_EQ(ReadJsonFile(stage_ + "switch.json")["step"], "trial");

  auto next = Updater();
  EXPECT_EQ(next->StagedVersion(Settings("1.1")), "");  // on trial: nothing to offer
  EXPECT_EQ(next->Start(Settings("1.1")), TStartOutcome::Unchanged);
  next->PageReady();
  EXPECT_NE(Log().find("version 1.1 reached page-ready and is kept"), std::string::npos);
  EXPECT_TRUE(Holds(kNew));
}

// The start has the processor to itself: the check waits for the first page-ready.
TEST_F(Update, TheCheckWaitsForPageReady) {
  auto updater = Updater();
  TUpdateSettings settings = Settings("1.0");
  settings.CheckDelaySeconds = 60;
  updater->Start(settings);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(json::parse(updater->Status())["state"], "idle");
  updater->PageReady();
  EXPECT_EQ(WaitStatus(*updater)["state"], "staged");
  // A stop does not wait for the delay either.
  auto stopped = Updater();
  stopped->Start(settings);
  const auto before = std::chrono::steady_clock::now();
  stopped->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(Update, AVersionThatNeverReachesPageReadyIsRolledBackAndNotTakenAgain) {
  auto staging = Updater();
  staging->Start(Settings("1.0"));
  ASSERT_EQ(WaitStatus(*staging)["state"], "staged");
  staging->Stop();
  ASSERT_EQ(Updater()->Start(Settings("1.0")), TStartOutcome::Restart);
  ASSERT_EQ(Updater()->Start(Settings("1.1")), TStartOutcome::Unchanged);  // its start, without page-ready

  auto next = Updater();
  EXPECT_EQ(next->Start(Settings("1.1")), TStartOutcome::Restart);
  EXPECT_TRUE(Holds(kOld));
  EXPECT_EQ(json::parse(next->Status())["last"]["kind"], "rolledBack");
  EXPECT_NE(Log().find("version 1.1 did not reach page-ready at its first start and was rolled back"), std::string::npos);

  auto old = Updater();
  EXPECT_EQ(old->Start(Settings("1.0")), TStartOutcome::Unchanged);
  const json status = WaitStatus(*old);
  EXPECT_EQ(status["state"], "refused");
  EXPECT_NE(status["message"].get<std::string>().find("rolled back before"), std::string::npos);
  EXPECT_TRUE(Holds(kOld));
}

// Whatever the feed or the network does wrong, nothing of it is taken and the running version stays.
TEST_F(Update, RefusesWhatIsNotSignedForUsOrDiffersFromTheSignature) {
  const struct {
    const char* name;
    std::function<bool(const std::string& path, std::string& body)> tamper;
    std::function<void()> publish;
    const char* line;
  } cases[] = {
      {"a bad signature", [](const std::string& p, std::string& b) { if (p.ends_with(".sig")) b[0] ^= 1; return true; }, nullptr,
       "update refused: the signature does not match"},
      {"no signature", [](const std::string& p, std::string&) { return !p.ends_with(".sig"); }, nullptr, "update refused: the manifest"},
      {"a changed package byte", [](const std::string& p, std::string& b) { if (p.ends_with(".zip")) b[b.size() / 2] ^= 1; return true; }, nullptr,
       "differs from the signed size or digest"},
      {"a longer package", [](const std::string& p, std::string& b) { if (p.ends_with(".zip")) b += "x"; return true; }, nullptr,
       "update: the package could not be downloaded"},
      {"not newer", nullptr, [this] { Publish("1.0", dir_ + "release/"); }, "update: version 1.0 is not above the installed 1.0"},
      {"expired", nullptr,
       [this] {
         server_->Updates().Publish({kProduct, "1.2", "", dir_ + "release/", {}, std::time(nullptr) - 60});
       },
       "update refused: the manifest of version 1.2 has expired"},
      {"another product", nullptr,
       [this] {
         server_->Updates().Publish({"07380100020000", "1.2", "", dir_ + "release/", {}, 0, kProduct});
       },
       "update refused: the manifest is for product 07380100020000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(stage_);
    server_->Updates().SetTamper(c.tamper);
    if (c.publish) c.publish();
    auto updater = Updater();
    updater->Start(Settings("1.0"));
    const json status = WaitStatus(*updater);
    EXPECT_NE(status["state"], "staged");
    updater->Stop();
    EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    EXPECT_FALSE(velmora::DirectoryExists(stage_ + "new"));
    EXPECT_EQ(Updater()->Start(Settings("1.0")), TStartOutcome::Unchanged);
    EXPECT_TRUE(Holds(kOld));
    log_.clear();
    Publish("1.1", dir_ + "release/");
  }
}

// What the download's state file names as durable.
long long Durable(const std::string& sdc) {
  return std::atoll(velmora::ProfileFile(sdc).ReadString("download", "downloadedSize", "0").c_str());
}

TEST_F(Update, ABrokenDownloadResumesAtTheNextStart) {
  Publish("1.1", dir_ + "release/", 200);  // a few bytes a second: the probe is killed midway
  const std::string sdc = stage_ + "package-1.1.zip.sdc";
  const pid_t probe = velmora::testing::SpawnProbe(
      {prog_, Settings("1.0").Feed, dir_ + "key", "1.0"}, velmora::testing::BinDir() + "webcore_update_probe", "", "",
      dir_ + "probe.err");
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && Durable(sdc) < 100;)
    std::this_thread::sleep_for(20ms);
  kill(probe, SIGKILL);
  velmora::testing::WaitExitCode(probe);
  const long long kept = Durable(sdc);
  ASSERT_GE(kept, 100);

  Publish("1.1", dir_ + "release/");  // full speed again
  const std::string out = Probe("1.0");
  EXPECT_NE(out.find("\"state\":\"staged\""), std::string::npos) << out;
  const auto ranges = server_->Updates().Ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(kept) + "-");
}

// A kill at each step of a switch or a roll-back: the program folder holds one whole version, and
// the next start goes on from there.
TEST_F(Update, AKillAtAnyStepOfASwitchLeavesAWholeVersion) {
  const struct {
    const char* before;
    const char* after;
  } switchPoints[] = {
      {"ZephPortal.update/switch.json", ""}, {"", "ZephPortal.update/switch.json"}, {"ZephPortal.update/new", ""},
      {"", "ZephPortal.update/new"},         {"ZephPortal.update/previous", ""},    {"", "ZephPortal.update/previous"},
      {"ZephPortal.update/state.json", ""},  {"", "ZephPortal.update/state.json"},
  };
  for (const auto& point : switchPoints) {
    SCOPED_TRACE(std::string("switch, killed before ") + point.before + " after " + point.after);
    Reinstall();
    ASSERT_NE(Probe("1.0").find("\"state\":\"staged\""), std::string::npos);
    Probe("1.0", "", point.before, point.after);
    EXPECT_TRUE(Holds(kOld) || Holds(kNew));
    // The next start runs 1.1 (switching now or having switched), which reaches page-ready.
    const std::string installed = Holds(kOld) ? "1.0" : "1.1";
    const std::string next = Probe(installed, installed == "1.1" ? "ready" : "");
    if (installed == "1.0") {
      EXPECT_EQ(next.substr(0, 7), "restart");
      Probe("1.1", "ready");
    }
    EXPECT_TRUE(Holds(kNew));
    EXPECT_EQ(Probe("1.1").substr(0, 9), "unchanged");
    EXPECT_TRUE(Holds(kNew));
  }

  const char* rollbackPoints[][2] = {{"ZephPortal.update/switch.json", ""}, {"ZephPortal.update/previous", ""},
                                     {"", "ZephPortal.update/previous"},   {"ZephPortal.update/rejected", ""},
                                     {"ZephPortal.update/state.json", ""}};
  for (const auto& point : rollbackPoints) {
    SCOPED_TRACE(std::string("roll-back, killed before ") + point[0] + " after " + point[1]);
    Reinstall();
    Probe("1.0");
    ASSERT_EQ(Probe("1.0").substr(0, 7), "restart");
    Probe("1.1");  // the trial start that never gets ready
    Probe("1.1", "", point[0], point[1]);
    EXPECT_TRUE(Holds(kOld) || Holds(kNew));
    Probe(Holds(kOld) ? "1.0" : "1.1");
    EXPECT_TRUE(Holds(kOld));
    EXPECT_NE(Probe("1.0").find("rolled back before"), std::string::npos);
    EXPECT_TRUE(Holds(kOld));
  }
}

// Without the installed version's signed list nothing tells which of its files a version dropped:
// only what the new version delivers is replaced, and all else stays.
TEST_F(Update, WithoutTheInstalledVersionsListOnlyTheNewVersionsFilesAreReplaced) {
  server_->Updates().SetTamper([](const std::string& p, std::string&) { return p.find("/1.0/") == std::string::npos; });
  Stage();
  EXPECT_NE(Log().find("version 1.0 has no signed list of its files"), std::string::npos) << Log();
  ASSERT_EQ(Updater()->Start(Settings("1.0")), TStartOutcome::Restart) << Log();
  EXPECT_TRUE(Holds(With(kNew, {{"webapp/old.js", "gone in 1.1"}})));
}

// The next update goes by the running version's own list: what 1.1 delivered and 1.2 drops goes,
// what appeared while 1.1 ran stays, and a setting the vendor changes again arrives though the
// version stamp changed the file.
TEST_F(Update, TheNextUpdateGoesByTheRunningVersionsOwnList) {
  Stage();
  ASSERT_EQ(Updater()->Start(Settings("1.0")), TStartOutcome::Restart);
  Updater()->Start(Settings("1.1"));  // its trial start
  ASSERT_TRUE(fs::exists(prog_ + "Update/manifest.json"));
  velmora::WriteFileBytes(prog_ + "mine/during.txt", "written while 1.1 ran");

  const std::map<std::string, std::string> k12 = {{"Hostela", "program 1.2"}, {"webapp/index.html", "page 1.1"}};
  WriteTree(dir_ + "release12/", k12);
  WriteTree(dir_ + "release12/", {{"Config/Tessel.cfg", R"({"Update":{"Feed":"http://feed/1.2"}})"}});
  Publish("1.2", dir_ + "release12/");
  Updater()->PageReady();  // 1.1 kept
  auto next = Updater();
  next->Start(Settings("1.1"));
  ASSERT_EQ(WaitStatus(*next)["state"], "staged") << Log();
  next->Stop();
  ASSERT_EQ(Updater()->Start(Settings("1.1")), TStartOutcome::Restart) << Log();
  EXPECT_TRUE(Holds(With(k12, {{"mine/during.txt", "written while 1.1 ran"}})));
  const json tessel = Config(prog_ + "Config/Tessel.cfg");
  EXPECT_EQ(tessel["Update"]["Feed"], "http://feed/1.2");
  EXPECT_EQ(tessel["System"]["ver"], "1.2");
  EXPECT_EQ(Config(prog_ + "Config/DyncParams.cfg")["DyncParams"]["Host"], "http://mine");
}

// An installation's first start notes the settings it was delivered with, so that the first
// update tells the user's changes from the version's.
TEST_F(Update, TheFirstStartNotesTheDeliveredSettings) {
  fs::remove_all(prog_ + "Update");
  auto updater = Updater();
  TUpdateSettings settings = Settings("1.0");
  settings.CheckDelaySeconds = 60;
  updater->Start(settings);
  updater->Stop();
  EXPECT_EQ(ReadJsonFile(prog_ + "Update/delivered.json")["Config/DyncParams.cfg"]["DyncParams"]["Host"], "http://mine");
}

// A package that holds a file its signed list does not name is not staged, though the package
// matches its signed digest.
TEST_F(Update, APackageWithAFileTheSignedListDoesNotNameIsRefused) {
  auto edited = std::make_shared<std::string>();
  const std::string latest = std::string(kProduct) + "/manifest.json";
  server_->Updates().SetTamper([this, edited, latest](const std::string& p, std::string& body) {
    if (p == latest) {
      json manifest = json::parse(body);
      manifest["files"].erase("webapp/new/app.js");
      body = *edited = manifest.dump();
    } else if (p == latest + ".sig") {
      body = velmora::devserver::SignTool(key_.PrivateKey, *edited);
    }
    return true;
  });
  auto updater = Updater();
  updater->Start(Settings("1.0"));
  EXPECT_EQ(WaitStatus(*updater)["state"], "failed");
  EXPECT_NE(Log().find("update refused: the package holds webapp/new/app.js, which the signed list does not name"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(velmora::DirectoryExists(stage_ + "new"));
}

// Once 1.2 was verified, a signed 1.1 is not taken while 1.2's manifest holds, though 1.2's own
// package never came.
TEST_F(Update, AVersionBelowOneVerifiedBeforeIsRefusedWhileThatOneHolds) {
  Publish("1.2", dir_ + "release/");
  server_->Updates().SetTamper([](const std::string& p, std::string&) { return p.find("1.2/package.zip") == std::string::npos; });
  auto withheld = Updater();
  withheld->Start(Settings("1.0"));
  EXPECT_EQ(WaitStatus(*withheld)["state"], "failed");
  withheld->Stop();
  EXPECT_EQ(ReadJsonFile(stage_ + "state.json")["newest"]["version"], "1.2");

  Publish("1.1", dir_ + "release/");
  auto lower = Updater();
  lower->Start(Settings("1.0"));
  const json status = WaitStatus(*lower);
  EXPECT_EQ(status["state"], "refused");
  EXPECT_NE(Log().find("update refused: version 1.1 is below version 1.2"), std::string::npos) << Log();
  lower->Stop();
  EXPECT_FALSE(velmora::DirectoryExists(stage_ + "new"));
  EXPECT_TRUE(Holds(kOld));
}

// A manifest is a few kB: a server that sends more is cut off as it sends.
TEST_F(Update, AnOversizedManifestOrSignatureIsRefused) {
  for (const char* part : {"manifest.json", "manifest.json.sig"}) {
    SCOPED_TRACE(part);
    log_.clear();
    server_->Updates().SetTamper([part](const std::string& p, std::string& body) {
      if (p == std::string(kProduct) + "/" + part) body += std::string(3 << 20, ' ');
      return true;
    });
    auto updater = Updater();
    updater->Start(Settings("1.0"));
    EXPECT_EQ(WaitStatus(*updater)["state"], "failed");
    EXPECT_NE(Log().find("larger than"), std::string::npos) << Log();
    updater->Stop();
    EXPECT_FALSE(velmora::DirectoryExists(stage_ + "new"));
  }
}

// A step after the swap fails (here the state file cannot be written): the process does not go on
// as 1.0 over 1.1's files but restarts, and that start finishes the switch.
TEST_F(Update, AFailureAfterTheSwapRestartsAndTheNextStartFinishes) {
  Stage();
  const std::string blocker = stage_ + "state.json." + std::to_string(getpid()) + ".tmp";
  velmora::ForceDirectories(blocker + "/");
  EXPECT_EQ(Updater()->Start(Settings("1.0")), TStartOutcome::Restart);
  EXPECT_NE(Log().find("update: version 1.1 is in place, but the switch could not be finished"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("the program starts again to finish it"), std::string::npos);
  EXPECT_TRUE(Holds(kNew));
  fs::remove(blocker);

  auto next = Updater();
  EXPECT_EQ(next->Start(Settings("1.1")), TStartOutcome::Unchanged) << Log();
  EXPECT_EQ(json::parse(next->Status())["last"]["kind"], "switched");
  EXPECT_FALSE(ReadJsonFile(stage_ + "state.json").contains("staged"));
  next->PageReady();
  EXPECT_NE(Log().find("version 1.1 reached page-ready and is kept"), std::string::npos);
  EXPECT_TRUE(Holds(kNew));
}

// A page's request for the staged version stops the check first: one about to stage a newer
// version would take the staged one away before the switch.
TEST_F(Update, TakingTheStagedVersionStopsTheCheck) {
  Stage();
  Publish("1.2", dir_ + "release/");

  // The start's switch fails (its journal cannot be written), so 1.0 runs with 1.1 staged and the
  // check waiting to go on to 1.2.
  const std::string blocker = stage_ + "switch.json." + std::to_string(getpid()) + ".tmp";
  velmora::ForceDirectories(blocker + "/");
  auto running = Updater();
  TUpdateSettings settings = Settings("1.0");
  settings.CheckDelaySeconds = 60;
  ASSERT_EQ(running->Start(settings), TStartOutcome::Failed) << Log();
  ASSERT_TRUE(running->Running());
  fs::remove(blocker);
  EXPECT_EQ(running->TakeStaged(settings), "1.1");
  running->PageReady();  // would have let the check go on to 1.2
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(running->Running());
  EXPECT_EQ(running->SwitchNow(settings), TStartOutcome::Restart) << Log();
  EXPECT_TRUE(Holds(kNew));
}

TEST_F(Update, TheRepairPutsBackDamagedAndMissingFilesAndKeepsTheSettings) {
  Publish("1.0", dir_ + "installed/");
  velmora::WriteFileBytes(prog_ + "webapp/index.html", "altered");
  fs::remove(prog_ + "webapp/old.js");
  const std::string settings = velmora::ReadFileBytes(prog_ + "Config/DyncParams.cfg");

  EXPECT_TRUE(Updater()->Repair(Settings("1.0"))) << Log();
  EXPECT_TRUE(Holds(kOld));
  EXPECT_EQ(velmora::ReadFileBytes(prog_ + "Config/DyncParams.cfg"), settings);
  EXPECT_NE(Log().find("repair: webapp/index.html put back"), std::string::npos);
  EXPECT_EQ(VersionIn(prog_), "1.0");

  // A package that does not match its signed list replaces nothing.
  velmora::WriteFileBytes(prog_ + "webapp/index.html", "altered again");
  server_->Updates().SetTamper([](const std::string& p, std::string& b) {
    if (p.ends_with(".zip")) b[b.size() / 3] ^= 1;
    return true;
  });
  EXPECT_FALSE(Updater()->Repair(Settings("1.0")));
  EXPECT_EQ(velmora::ReadFileBytes(prog_ + "webapp/index.html"), "altered again");
  // Nor does a manifest of another version.
  server_->Updates().SetTamper(nullptr);
  EXPECT_FALSE(Updater()->Repair(Settings("0.9")));
}

}  // namespace
