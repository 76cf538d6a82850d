#include "UpdateSwitch.h"

#include <filesystem>

#include "FileUpdate.h"
#include "FolderSwap.h"
#include "JsonMember.h"
#include "Paths.h"
#include "Registry.h"
#include "UpdateCarry.h"

namespace loomhost {

using nlohmann::json;

namespace {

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

// The files a leaving version delivered: its own signed list; for an installation the installer
// made, the signed list of its version fetched while staging; without either, `otherwise`.
TPathSet LeavingDelivered(const TUpdateJob& job, const TManifestPolicy& policy, const std::string& dir,
                          const std::string& version, const TPathSet& otherwise) {
  TPathSet files = DeliveredFiles(dir);
  if (!files.empty()) return files;
  const std::string list = job.Folders.InstalledList();
  TManifestPolicy installed = policy;
  installed.SameVersion = true;
  installed.InstalledVersion = version;
  installed.Now = 0;  // what a version delivered stays true after its manifest expires
  std::string refusal;
  const auto manifest = AcceptManifest(velmora::ReadFileIfPresent(list).value_or(""),
                                       velmora::ReadFileIfPresent(list + ".sig").value_or(""), installed, refusal);
  if (!manifest) return otherwise;
  for (const auto& [path, digest] : manifest->Files) files.insert(path);
  return files;
}

// After a swap: the version that left goes from new/ to previous/, and what it did not deliver and
// was not carried yet (made since the links) follows into the program folder. Then the switch is
// noted. Throws when a step fails; the journal still says "switch", so the next start finishes.
void FinishSwitch(const TUpdateJob& job, const TSwitchSettings& settings, const std::string& from,
                  const std::string& to) {
  const TUpdateFolders& f = job.Folders;
  if (velmora::DirectoryExists(f.New()) && !Rename(job, f.New(), f.Previous()))
    throw std::runtime_error("the version that left stays in " + f.New());
  const TPathSet arrived = DeliveredFiles(f.Program);
  if (velmora::DirectoryExists(f.Previous()))
    CarryUndelivered(f.Previous(), LeavingDelivered(job, settings.Policy, f.Previous(), from, arrived), f.Program,
                     arrived);
  velmora::SyncToDisk(f.Program);
  json state = ReadJsonFile(f.StateFile());
  state.erase("staged");
  WriteJsonFile(f.StateFile(), state);
  NoteEvent(f, "switched", from, to, false);
  RecordVersion(settings.ProductCode, to);
}

// The trial of `to` failed: the version before it goes back into the program folder, with what
// appeared there during the trial. Restart when this call swapped the folders; a swap found made
// before a crash leaves the right version running.
TStartOutcome RollBack(const TUpdateJob& job, const TSwitchSettings& settings, const json& journal) {
  const TUpdateFolders& f = job.Folders;
  const std::string from = JsonText(journal, "from"), to = JsonText(journal, "to");
  const bool swap = VersionIn(f.Program) == to;
  if (swap) {
    if (!velmora::DirectoryExists(f.Previous())) {
      job.Log("update: version " + to + " never reached page-ready, and nothing is left to go back to");
      std::remove(f.Journal().c_str());
      return TStartOutcome::Failed;
    }
    try {
      WriteJsonFile(f.Journal(), {{"step", "rollback"}, {"from", from}, {"to", to}});
      const TPathSet failed = DeliveredFiles(f.Program);
      CarryUndelivered(f.Program, failed, f.Previous(), LeavingDelivered(job, settings.Policy, f.Previous(), from, failed));
      SyncTree(f.Previous());
    } catch (const std::exception& e) {
      job.Log("update: version " + to + " could not be rolled back (" + e.what() + "); it runs on");
      return TStartOutcome::Failed;
    }
    int error = 0;
    if (!velmora::ExchangeFolders(f.Program, f.Previous(), error)) {
      job.Log("update: version " + to + " could not be rolled back (" + std::to_string(error) + ")");
      return TStartOutcome::Failed;
    }
  }
  // Swapped back: previous/ holds the version that failed.
  try {
    if (VersionIn(f.Previous()) == to) {
      const TPathSet back = LeavingDelivered(job, settings.Policy, f.Program, from, {});
      CarryUndelivered(f.Previous(), DeliveredFiles(f.Previous()), f.Program, back);
      RemoveTree(f.Rejected());
      Rename(job, f.Previous(), f.Rejected());
    }
    NoteEvent(f, "rolledBack", from, to, true);
    std::remove(f.Journal().c_str());
  } catch (const std::exception& e) {
    job.Log("update: version " + (from.empty() ? std::string("before") : from) + " is back in place, but the roll-back " +
            "could not be finished (" + e.what() + "); " + (swap ? "the program starts again to finish it" : "it runs on"));
    return swap ? TStartOutcome::Restart : TStartOutcome::Failed;
  }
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
  const std::string from = settings.Policy.InstalledVersion, to = *staged;
  // Until the swap the program folder is untouched: new/ gets the settings and links to what
  // the running version did not deliver, so a kill before the swap loses nothing.
  try {
    RemoveTree(f.Previous());
    RemoveTree(f.Rejected());
    const TPathSet arriving = DeliveredFiles(f.New());
    CarryUserFiles(f.Program, f.New());
    StampVersion(f.New(), to);
    CarryUndelivered(f.Program, LeavingDelivered(job, settings.Policy, f.Program, from, arriving), f.New(), arriving);
    SyncTree(f.New());
    WriteJsonFile(f.Journal(), {{"step", "switch"}, {"from", from}, {"to", to}});
  } catch (const std::exception& e) {
    std::remove(f.Journal().c_str());
    job.Log("update: version " + to + " could not be prepared (" + e.what() + "); the update waits");
    return TStartOutcome::Failed;
  }
  int error = 0;
  if (!velmora::ExchangeFolders(f.Program, f.New(), error)) {
    std::remove(f.Journal().c_str());
    job.Log("update: the program folder could not be swapped with version " + to + " (" + std::to_string(error) +
            "); the update waits");
    return TStartOutcome::Failed;
  }
  // new/ now holds the version that ran. From here this process must not go on as version
  // `from`: whatever fails, the start of the program folder's version finishes from the journal.
  try {
    FinishSwitch(job, settings, from, to);
    WriteJsonFile(f.Journal(), {{"step", "trial"}, {"from", from}, {"to", to}});
    job.Log("update: switched from version " + from + " to " + to);
  } catch (const std::exception& e) {
    job.Log("update: version " + to + " is in place, but the switch could not be finished (" + e.what() +
            "); the program starts again to finish it");
  }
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
    try {
      FinishSwitch(job, settings, JsonText(journal, "from"), to);
      BeginTrial(f, JsonText(journal, "from"), to, settings);
    } catch (const std::exception& e) {
      job.Log("update: the switch to version " + to + " could not be finished (" + e.what() +
              "); version " + to + " runs and the next start tries again");
      return TStartOutcome::Failed;
    }
    return TStartOutcome::Unchanged;
  }
  // The first start of a version on trial runs it; a later one finds that it never got ready.
  if (step == "trial" && !journal.contains("started") && VersionIn(f.Program) == to) {
    BeginTrial(f, JsonText(journal, "from"), to, settings);
    return TStartOutcome::Unchanged;
  }
  if (step == "trial" || step == "rollback") return RollBack(job, settings, journal);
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

}  // namespace loomhost
