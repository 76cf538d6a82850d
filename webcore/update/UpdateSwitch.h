#pragma once
// The switch between versions, at a start (or, the same way, after the shell's end when a page
// asked for it), by renames on one file system. The program folder and the staged new/ swap names
// in one atomic step, so after a crash at any moment the program folder holds one complete
// version. Before the swap, new/ gets the settings and links to everything the running version did
// not deliver (UpdateCarry.h), so the swap exchanges only the product's own files. A journal beside
// it (switch.json) says how far a switch or a roll-back got; the next start finishes or undoes it:
//   {"step": "switch",   "from": U, "to": V}                 before the swap
//   {"step": "trial",    "from": U, "to": V}                 V swapped in, to be started
//   {"step": "trial", ..., "started": true, "deadline": T}   V's first start; page-ready by T keeps it
//   {"step": "rollback", "from": U, "to": V}                 before the swap back
// A version whose trial ends without page-ready is swapped back at the next start and noted as
// bad, so it is never taken again.
#include <ctime>
#include <optional>
#include <string>

#include "UpdateJob.h"

namespace loomhost {

struct TSwitchSettings {
  TManifestPolicy Policy;        // checks the staged manifest once more
  std::string ProductCode;       // the registry record whose version follows the switch
  int ReadyLimitSeconds = 120;   // the new version's first start must reach page-ready within this
};

enum class TStartOutcome {
  Unchanged,  // the program folder holds the version that runs
  Restart,    // the program folder now holds another version: start it in place of this process
  Failed,     // a switch was due but could not be made; the running version stays
};

TStartOutcome SwitchAtStart(const TUpdateJob& job, const TSwitchSettings& settings);

// The version SwitchAtStart would switch to now: staged, its own manifest accepted again, and no
// switch, trial or roll-back under way. Only reads.
std::optional<std::string> StagedVersion(const TUpdateJob& job, const TManifestPolicy& policy);

// Page-ready: keeps a version on trial when it came in time. True when a trial ended here.
bool ConfirmTrial(const TUpdateJob& job, std::time_t now);

}  // namespace loomhost
