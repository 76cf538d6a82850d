#include "UpdateSwitch.h"

#include <filesystem>

#include "FileUpdate.h"
#include "FolderSwap.h"
#include "JsonMember.h"
#include "Paths.h"
#include "Registry.h"
#include "Sha256Hex.h"

namespace loomhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Key by key: the user's values over the new version's, new sections and keys kept.
json MergeConfig(json base, const json& user) {
  for (const auto& [section, values] : user.items()) {
    json* target = JsonMember(base, section);
    if (!values.is_object() || !target || !target->is_object()) {
      base[section] = values;
      continue;
    }
    for (const auto& [key, value] : values.items()) {
      if (json* existing = JsonMember(*target, key)) *existing = value;
      else (*target)[key] = value;
    }
  }
  return base;
}

json ReadJsonText(const std::string& path) {
  return velmora::FileExists(path) ? json::parse(velmora::ReadFileBytes(path), nullptr, false) : json();
}

// The version the parameter store reads ("Tessel"/"System"/"ver") is the signed one.
void StampVersion(const std::string& dir, const std::string& version) {
  const std::string file = dir + "Config/Tessel.cfg";
  json config = ReadJsonText(file);
  if (!config.is_object()) config = json::object();
  config = MergeConfig(config, {{"System", {{"ver", version}}}});
  velmora::ForceDirectories(dir + "Config/");
  velmora::WriteFileBytes(file, config.dump(2));
}

void RecordVersion(const std::string& productCode, const std::string& version) {
  if (productCode.empty()) return;
  if (auto key = velmora::RegistryKey::Open(velmora::RegRoot::CurrentUser, "\\SOFTWARE\\VelMora\\" + productCode))
    key->WriteString("Version", version);
}

void NoteEvent(const TUpdateFolders& folders, const std::string& kind, const std::string& from,
               const std::string& to, bool bad) {
  json state = ReadJsonFile(folders.StateFile());
  state["event"] = {{"kind", kind}, {"from", from}, {"to", to}};
  if (bad) {
    if (!state["bad"].is_array()) state["bad"] = json::array();
    state["bad"].push_back(to);
  }
  WriteJsonFile(folders.StateFile(), state);
}

// The new version's first start: page-ready must come within the time limit from now.
void BeginTrial(const TUpdateFolders& f, const std::string& from, const std::string& to,
                const TSwitchSettings& settings) {
  WriteJsonFile(f.Journal(), {{"step", "trial"},
                              {"from", from},
                              {"to", to},
                              {"started", true},
                              {"deadline", static_cast<std::int64_t>(settings.Policy.Now) + settings.ReadyLimitSeconds}});
}

bool Rename(const TUpdateJob& job, const std::string& from, const std::string& to) {
  int error = 0;
  if (velmora::RenameDurably(from, to, error)) return true;
  job.Log("update: " + from + " could not be renamed to " + to + " (" + std::to_string(error) + ")");
  return false;
}

// The trial of `to` failed: the version before it goes back into the program folder. Restart when
// this call swapped the folders; a swap found made before a crash leaves the right version running.
TStartOutcome RollBack(const TUpdateJob& job, const json& journal) {
  const TUpdateFolders& f = job.Folders;
  const std::string from = JsonText(journal, "from"), to = JsonText(journal, "to");
  const bool swap = VersionIn(f.Program) == to;
  if (swap) {
    if (!velmora::DirectoryExists(f.Previous())) {
      job.Log("update: version " + to + " never reached page-ready, and nothing is left to go back to");
      std::remove(f.Journal().c_str());
      return TStartOutcome::Failed;
    }
    WriteJsonFile(f.Journal(), {{"step", "rollback"}, {"from", from}, {"to", to}});
    int error = 0;
    if (!velmora::ExchangeFolders(f.Program, f.Previous(), error)) {
      job.Log("update: version " + to + " could not be rolled back (" + std::to_string(error) + ")");
      return TStartOutcome::Failed;
    }
  }
  // Swapped back: previous/ holds the version that failed.
  RemoveTree(f.Rejected());
  if (VersionIn(f.Previous()) == to) Rename(job, f.Previous(), f.Rejected());
  NoteEvent(f, "rolledBack", from, to, true);
  std::remove(f.Journal().c_str());
  job.Log("update: version " + to + " did not reach page-ready at its first start and was rolled back to " +
          (from.empty() ? std::string("the version before") : from));
  return swap ? TStartOutcome::Restart : TStartOutcome::Unchanged;
}

// The staged version once its own manifest is accepted again. One that fails is logged, and with
// `drop` (the switch's way) removed, so that it is never tried again.
std::optional<std::string> CheckStaged(const TUpdateJob& job, const TManifestPolicy& policy, bool drop) {
  const TUpdateFolders& f = job.Folders;
  json state = ReadJsonFile(f.StateFile());
  const std::string staged = JsonText(state, "staged");
  if (staged.empty() || !velmora::DirectoryExists(f.New())) return std::nullopt;

  const std::string own = TUpdateFolders::ManifestIn(f.New());
  std::string refusal;
  const auto manifest = AcceptManifest(velmora::ReadFileIfPresent(own).value_or(""),
                                       velmora::ReadFileIfPresent(own + ".sig").value_or(""), policy, refusal);
  if (manifest && manifest->Version == staged) return staged;
  job.Log("update refused: the staged version " + staged + " is not taken: " +
          (manifest ? "it is not the one noted" : refusal));
  if (drop) {
    state.erase("staged");
    WriteJsonFile(f.StateFile(), state);
    RemoveTree(f.New());
  }
  return std::nullopt;
}

TStartOutcome Switch(const TUpdateJob& job, const TSwitchSettings& settings) {
  const TUpdateFolders& f = job.Folders;
  const auto staged = CheckStaged(job, settings.Policy, true);
  if (!staged) return TStartOutcome::Unchanged;
  json state = ReadJsonFile(f.StateFile());
  const std::string from = settings.Policy.InstalledVersion, to = *staged;
  RemoveTree(f.Previous());
  RemoveTree(f.Rejected());
  CarryUserFiles(f.Program, f.New());
  StampVersion(f.New(), to);
  SyncTree(f.New() + "Config/");
  SyncTree(f.New() + "Log/");

  WriteJsonFile(f.Journal(), {{"step", "switch"}, {"from", from}, {"to", to}});
  int error = 0;
  if (!velmora::ExchangeFolders(f.Program, f.New(), error)) {
    std::remove(f.Journal().c_str());
    job.Log("update: the program folder could not be swapped with version " + to + " (" + std::to_string(error) +
            "); the update waits");
    return TStartOutcome::Failed;
  }
  // new/ now holds the version that ran.
  Rename(job, f.New(), f.Previous());
  state.erase("staged");
  WriteJsonFile(f.StateFile(), state);
  NoteEvent(f, "switched", from, to, false);
  WriteJsonFile(f.Journal(), {{"step", "trial"}, {"from", from}, {"to", to}});
  RecordVersion(settings.ProductCode, to);
  job.Log("update: switched from version " + from + " to " + to);
  return TStartOutcome::Restart;
}

}  // namespace

TStartOutcome SwitchAtStart(const TUpdateJob& job, const TSwitchSettings& settings) {
  const TUpdateFolders& f = job.Folders;
  const json journal = ReadJsonFile(f.Journal());
  const std::string step = JsonText(journal, "step"), to = JsonText(journal, "to");
  if (step == "switch") {
    if (VersionIn(f.Program) != to) {
      std::remove(f.Journal().c_str());  // the swap never happened: the staged version is still there
      return Switch(job, settings);
    }
    // Swapped before a crash: finish, and this start is the new version's first.
    if (velmora::DirectoryExists(f.New())) Rename(job, f.New(), f.Previous());
    json state = ReadJsonFile(f.StateFile());
    state.erase("staged");
    WriteJsonFile(f.StateFile(), state);
    RecordVersion(settings.ProductCode, to);
    BeginTrial(f, JsonText(journal, "from"), to, settings);
    return TStartOutcome::Unchanged;
  }
  // The first start of a version on trial runs it; a later one finds that it never got ready.
  if (step == "trial" && !journal.contains("started") && VersionIn(f.Program) == to) {
    BeginTrial(f, JsonText(journal, "from"), to, settings);
    return TStartOutcome::Unchanged;
  }
  if (step == "trial" || step == "rollback") return RollBack(job, journal);
  return Switch(job, settings);
}

std::optional<std::string> StagedVersion(const TUpdateJob& job, const TManifestPolicy& policy) {
  if (velmora::FileExists(job.Folders.Journal())) return std::nullopt;
  return CheckStaged(job, policy, false);
}

bool ConfirmTrial(const TUpdateJob& job, std::time_t now) {
  const TUpdateFolders& f = job.Folders;
  const json journal = ReadJsonFile(f.Journal());
  if (JsonText(journal, "step") != "trial" || VersionIn(f.Program) != JsonText(journal, "to")) return false;
  const auto deadline = journal.find("deadline");
  if (deadline == journal.end() || !deadline->is_number() || now > deadline->get<std::int64_t>()) {
    job.Log("update: version " + JsonText(journal, "to") + " reached page-ready after its time limit");
    return false;
  }
  std::remove(f.Journal().c_str());
  velmora::SyncToDisk(f.Stage);
  job.Log("update: version " + JsonText(journal, "to") + " reached page-ready and is kept");
  return true;
}

void CarryUserFiles(const std::string& oldDir, const std::string& newDir) {
  json delivered = ReadJsonFile(TUpdateFolders::ManifestIn(oldDir))["files"];
  if (!delivered.is_object()) delivered = json::object();
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(oldDir + "Config", error)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), oldDir).generic_string();
    const auto digest = velmora::FileSha256Hex(entry.path().string());
    if (delivered.contains(path) && digest && delivered[path] == *digest) continue;  // as delivered
    const json user = ReadJsonText(oldDir + path), mine = ReadJsonText(newDir + path);
    velmora::ForceDirectories(velmora::ExtractFilePath(newDir + path));
    if (user.is_object() && mine.is_object())
      velmora::WriteFileBytes(newDir + path, MergeConfig(mine, user).dump(2));
    else
      fs::copy_file(entry.path(), newDir + path, fs::copy_options::overwrite_existing, error);
  }
  if (velmora::DirectoryExists(oldDir + "Log"))
    fs::copy(oldDir + "Log", newDir + "Log", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
}

}  // namespace loomhost
