/*
 * Runs the product update for one program folder. At a start it switches to a staged version
 * through SwitchAtStart, then a thread waits for page-ready or a delay, checks the feed, verifies
 * the manifest, records the newest version and stages the package. The check thread, the page and
 * the caller share the status fields under FLock, and FStopping, which each job's stop test reads.
 * Any call that reuses FThread or switches versions calls Stop first, so no check runs during a
 * switch.
 */
#include "Updater.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "FileUpdate.h"
#include "Paths.h"
#include "UpdateCarry.h"
#include "UpdateRepair.h"
#include "UpdateStaging.h"

namespace loomhost {

namespace {

// A manifest is a few kB and its signature less: an answer larger than this is refused as it
// arrives, so a server that never stops sending costs nothing.
constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kSignatureLimit = 4096;

// Collects a download into a string and throws length_error on the write that would pass the
// limit. Reading back always yields nothing.
class TCappedText : public velmora::TStream {
public:
  explicit TCappedText(size_t limit) : FLimit(limit) {}
  int64_t Size() const override { return static_cast<int64_t>(FText.size()); }
  void SetSize(int64_t size) override { FText.resize(static_cast<size_t>(size)); }
  size_t Read(char*, size_t) override { return 0; }
  void Write(const char* data, size_t count) override {
    // Subtracting from the limit rather than adding to the size keeps the test from overflowing
    // while the text stays within the limit.
    if (count > FLimit - FText.size()) throw std::length_error("larger than " + std::to_string(FLimit) + " bytes");
    FText.append(data, count);
  }
  std::string& Text() { return FText; }

private:
  size_t FLimit;
  std::string FText;
};

// The text is moved out whether or not Get succeeded. Callers look at it only on success.
bool GetCapped(velmora::IHttpClient& client, const std::string& url, size_t limit, std::string& text) {
  TCappedText answer(limit);
  const bool ok = client.Get(url, nullptr, nullptr, answer);
  text = std::move(answer.Text());
  return ok;
}

}  // namespace

std::string VersionManifestUrl(const std::string& feed, const std::string& version) {
  const size_t end = std::min(feed.find('?'), feed.size());
  const size_t slash = feed.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string::npos) return feed;
  return feed.substr(0, slash + 1) + version + feed.substr(slash);
}

std::string ResolveUrl(const std::string& base, const std::string& address) {
  if (address.find("://") != std::string::npos) return address;
  const size_t host = base.find("://");
  if (host == std::string::npos) return address;
  if (!address.empty() && address.front() == '/') return base.substr(0, base.find('/', host + 3)) + address;
  return base.substr(0, base.rfind('/', std::min(base.find('?'), base.size()) - 1) + 1) + address;
}

TUpdater::TUpdater(std::string programDir, std::function<void(const std::string&)> log,
                   std::function<std::time_t()> clock)
    : FProgramDir(std::move(programDir)), FLog(std::move(log)), FClock(std::move(clock)) {}

TUpdater::~TUpdater() { Stop(); }

// Each call builds a new job with its own client. Its stop test reads FStopping live, so Stop can
// interrupt work already under way.
TUpdateJob TUpdater::Job() const {
  return {TUpdateFolders(FProgramDir), FLog, [this] { return FStopping.load(); }, NewUpdateClient()};
}

// Versions listed under "bad" in the state file go into the policy. The stored newest version
// counts only while its expiry is later than the clock.
TManifestPolicy TUpdater::Policy(const TUpdateSettings& settings, bool sameVersion) const {
  TManifestPolicy policy{settings.PublicKey, settings.ProductCode, settings.InstalledVersion, sameVersion, {}, FClock()};
  const nlohmann::json state = ReadJsonFile(TUpdateFolders(FProgramDir).StateFile());
  const auto bad = state.find("bad");
  if (bad != state.end() && bad->is_array())
    for (const auto& version : *bad)
      if (version.is_string()) policy.BadVersions.push_back(version.get<std::string>());
  const auto newest = state.find("newest");
  if (newest != state.end() && newest->is_object() && newest->value("expires", std::int64_t{0}) > policy.Now) {
    policy.NewestVersion = JsonText(*newest, "version");
    policy.NewestExpires = newest->value("expires", std::int64_t{0});
  }
  return policy;
}

// Stop joins any earlier thread before FThread is assigned again. Assigning to a joinable
// std::thread would terminate the process. No check runs on Restart, because this process is to be
// replaced, or when there is no feed. The thread gets its own copy of the settings.
TStartOutcome TUpdater::Start(const TUpdateSettings& settings) {
  Stop();
  {
    std::lock_guard<std::mutex> guard(FLock);
    FInstalled = settings.InstalledVersion;
  }
  const TStartOutcome outcome = SwitchStaged(settings);
  if (outcome == TStartOutcome::Restart || settings.Feed.empty()) return outcome;
  FStopping = false;
  FThread = std::thread([this, settings] { Check(settings); });
  return outcome;
}

// Every exception here becomes Failed, so the running version stays. delivered.json is written
// only once, at the first start with a feed.
TStartOutcome TUpdater::SwitchStaged(const TUpdateSettings& settings) {
  const TUpdateJob job = Job();
  try {
    // An installation the installer made: its settings as they are at the first start are the
    // ones delivered, so that a later update tells the user's changes from the version's.
    if (!settings.Feed.empty() && !velmora::FileExists(job.Folders.Program + "Update/delivered.json"))
      RecordDeliveredSettings(job.Folders.Program);
    if (!velmora::DirectoryExists(job.Folders.Stage)) return TStartOutcome::Unchanged;
    return SwitchAtStart(job, {Policy(settings, false), settings.ProductCode, settings.ReadyLimitSeconds});
  } catch (const std::exception& e) {
    FLog(std::string("update: the start's update work failed: ") + e.what());
    return TStartOutcome::Failed;
  }
}

std::string TUpdater::StagedVersion(const TUpdateSettings& settings) const {
  const TUpdateJob job = Job();
  if (!velmora::DirectoryExists(job.Folders.Stage)) return "";
  return loomhost::StagedVersion(job, Policy(settings, false)).value_or("");
}

// Reads the staged version twice. The first read avoids stopping the check when nothing is staged.
// The second read, after Stop has joined the thread, sees staging the check may have finished or
// removed meanwhile.
std::string TUpdater::TakeStaged(const TUpdateSettings& settings) {
  // Nothing staged: the check goes on, so that a later request may find what it stages.
  if (StagedVersion(settings).empty()) return "";
  Stop();
  return StagedVersion(settings);
}

TStartOutcome TUpdater::SwitchNow(const TUpdateSettings& settings) {
  Stop();
  return SwitchStaged(settings);
}

// FStopping is set under the lock. A check between testing its wait condition and sleeping
// therefore cannot miss the notification.
void TUpdater::Stop() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

// Stays true after the thread has finished, until Stop joins it.
bool TUpdater::Running() const { return FThread.joinable(); }

bool TUpdater::FetchManifest(const TUpdateJob& job, const std::string& url, std::string& text,
                             std::string& signature) {
  if (!GetCapped(*job.Client, url, kManifestLimit, text)) {
    FLog("update: the feed " + url + " could not be read: " + job.Client->GetLastError());
    return false;
  }
  if (!GetCapped(*job.Client, url + ".sig", kSignatureLimit, signature)) {
    FLog("update refused: the manifest " + url + " has no signature: " + job.Client->GetLastError());
    return false;
  }
  return true;
}

// The wait ends early on page-ready or Stop, and otherwise after CheckDelaySeconds.
void TUpdater::Check(TUpdateSettings settings) {
  {
    std::unique_lock<std::mutex> guard(FLock);
    FWake.wait_for(guard, std::chrono::seconds(settings.CheckDelaySeconds),
                   [this] { return FPageReady || FStopping; });
  }
  if (FStopping) return;
  try {
    const TUpdateJob job = Job();
    // While a journal exists, a switch or trial is under way. Only the trial is reported, and
    // Previous is left in place for a roll-back.
    if (velmora::FileExists(job.Folders.Journal())) {
      SetStatus("trial", JsonText(ReadJsonFile(job.Folders.Journal()), "to"));
      return;
    }
    // The version before the last switch is kept only until the new one has proved itself.
    RemoveTree(job.Folders.Previous());
    RemoveTree(job.Folders.Rejected());
    // With the program folder's own signed manifest present, the fetched list of the installed
    // version is no longer needed.
    if (velmora::FileExists(TUpdateFolders::ManifestIn(job.Folders.Program))) {
      std::remove(job.Folders.InstalledList().c_str());
      std::remove((job.Folders.InstalledList() + ".sig").c_str());
    }
    SetStatus("checking");
    std::string text, signature, refusal;
    if (!FetchManifest(job, settings.Feed, text, signature)) {
      SetStatus("failed", "", "the feed could not be read");
      return;
    }
    auto manifest = AcceptManifest(text, signature, Policy(settings, false), refusal);
    if (manifest)
      for (auto& url : manifest->Urls) url = ResolveUrl(settings.Feed, url);
    if (!manifest) {
      // Tells an already current installation from a refusal by the wording of AcceptManifest's
      // message.
      const bool current = refusal.find("is not above the installed") != std::string::npos;
      FLog((current ? "update: " : "update refused: ") + refusal + "; version " + settings.InstalledVersion +
           " stays");
      SetStatus(current ? "current" : "refused", "", refusal);
      return;
    }
    NoteNewest(job, *manifest);
    FetchInstalledList(job, settings);
    SetStatus("downloading", manifest->Version);
    if (StageUpdate(job, *manifest, text, signature)) SetStatus("staged", manifest->Version);
    else SetStatus(FStopping ? "idle" : "failed", manifest->Version, "the package was not taken");
  } catch (const std::exception& e) {
    FLog(std::string("update: the check failed: ") + e.what());
    SetStatus("failed", "", e.what());
  }
}

// Keeps the stored entry when it has not expired and names a higher version. With 2.0 stored and
// unexpired, a 1.9 manifest leaves it, and 2.1 replaces it. An expired entry is always replaced.
void TUpdater::NoteNewest(const TUpdateJob& job, const TUpdateManifest& manifest) {
  nlohmann::json state = ReadJsonFile(job.Folders.StateFile());
  const auto newest = state.find("newest");
  if (newest != state.end() && newest->is_object() && newest->value("expires", std::int64_t{0}) > FClock() &&
      CompareVersions(manifest.Version, JsonText(*newest, "version")) < 0)
    return;
  state["newest"] = {{"version", manifest.Version}, {"expires", manifest.Expires}};
  WriteJsonFile(job.Folders.StateFile(), state);
}

// Runs only when neither the program folder's manifest nor an earlier fetched list exists. A
// failure is only logged, and the check goes on.
void TUpdater::FetchInstalledList(const TUpdateJob& job, const TUpdateSettings& settings) {
  const TUpdateFolders& f = job.Folders;
  if (velmora::FileExists(TUpdateFolders::ManifestIn(f.Program)) || velmora::FileExists(f.InstalledList())) return;
  const std::string url = VersionManifestUrl(settings.Feed, settings.InstalledVersion);
  std::string text, signature, refusal;
  TManifestPolicy policy = Policy(settings, true);
  policy.Now = 0;  // only what the installed version delivered is wanted
  if (GetCapped(*job.Client, url, kManifestLimit, text) && GetCapped(*job.Client, url + ".sig", kSignatureLimit, signature) &&
      AcceptManifest(text, signature, policy, refusal)) {
    // The signature is written before the list, and both go under Stage.
    velmora::ForceDirectories(f.Stage);
    velmora::ReplaceFileContent(f.InstalledList() + ".sig", signature);
    velmora::ReplaceFileContent(f.InstalledList(), text);
    return;
  }
  FLog("update: version " + settings.InstalledVersion + " has no signed list of its files (" +
       (refusal.empty() ? job.Client->GetLastError() : refusal) +
       "); a switch replaces only the files the new version delivers");
}

// FStopping is cleared because an earlier Stop would otherwise make the job's stop test end the
// repair at once. Package addresses are resolved against the version's own manifest address, not
// the feed.
bool TUpdater::Repair(const TUpdateSettings& settings) {
  try {
    FStopping = false;
    const TUpdateJob job = Job();
    const std::string url = VersionManifestUrl(settings.Feed, settings.InstalledVersion);
    std::string text, signature, refusal;
    if (!FetchManifest(job, url, text, signature)) return false;
    auto manifest = AcceptManifest(text, signature, Policy(settings, true), refusal);
    if (!manifest) {
      FLog("repair refused: " + refusal);
      return false;
    }
    for (auto& address : manifest->Urls) address = ResolveUrl(url, address);
    return RepairInstallation(job, *manifest, text, signature);
  } catch (const std::exception& e) {
    FLog(std::string("repair failed: ") + e.what());
    return false;
  }
}

void TUpdater::PageReady() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FPageReady = true;
  }
  FWake.notify_all();
  // The exchange lets only the first page-ready of this updater try to end a trial. Later calls
  // only wake the check.
  if (FTrialDone.exchange(true)) return;
  try {
    if (ConfirmTrial(Job(), FClock())) SetStatus("current");
  } catch (const std::exception& e) {
    FLog(std::string("update: the trial could not be ended: ") + e.what());
  }
}

void TUpdater::SetStatus(const std::string& state, const std::string& version, const std::string& message) {
  std::lock_guard<std::mutex> guard(FLock);
  FState = state;
  FVersion = version;
  FMessage = message;
}

// The fields are copied under the lock. The state file is read outside it, and a missing or
// non-object "event" becomes an empty object.
std::string TUpdater::Status() const {
  nlohmann::json status;
  {
    std::lock_guard<std::mutex> guard(FLock);
    status = {{"installed", FInstalled}, {"state", FState}, {"version", FVersion}, {"message", FMessage}};
  }
  const auto last = ReadJsonFile(TUpdateFolders(FProgramDir).StateFile())["event"];
  status["last"] = last.is_object() ? last : nlohmann::json::object();
  return status.dump();
}

}  // namespace loomhost
