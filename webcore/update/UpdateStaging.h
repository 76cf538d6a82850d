#pragma once
// The background part of an update: the package of an accepted manifest downloaded (resuming
// after a broken or killed run), checked, unpacked and checked file by file against the signed
// list, and only then put in place as the staging folder's new/ with the staged version noted.
#include <string>

#include "UpdateJob.h"

namespace loomhost {

// True when `manifest`'s version is staged (now or by an earlier run). False (logged) when it was
// refused, failed or the job stopped; nothing of it is then taken.
bool StageUpdate(const TUpdateJob& job, const TUpdateManifest& manifest, const std::string& manifestText,
                 const std::string& signature);

}  // namespace loomhost
