#pragma once
// What the product's updates put into the install folder beside the installer's files, and the
// update's own folder beside it. The web core's update keeps, in the program folder (the install
// folder), the installed version's signed list `Update/manifest.json` (with ".sig") and the
// settings files that version delivered `Update/delivered.json`; staged versions, the version
// before the last switch and downloads lie in `<install folder>.update/`.
#include <string>
#include <vector>

#include "ContainedFiles.h"

namespace velmora {

struct TUpdatedFiles {
  std::vector<std::string> files;  // the records themselves last, so a run cut short finds them again
  std::vector<std::string> dirs;   // the folders they lie in, to go when empty
};

// The files those records name, then the records; nothing when no update ever ran.
TUpdatedFiles UpdateDeliveredFiles(const std::string& installDir);

// Removes `<install folder>.update` with all it holds (never through a link).
RemovalResult RemoveUpdateFolder(const std::string& installDir);
// Its path, for the notes.
std::string UpdateFolderOf(const std::string& installDir);

}  // namespace velmora
