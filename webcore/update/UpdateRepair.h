#pragma once
// The repair update: the installed version's files put back from its own signed package.
#include <string>

#include "UpdateJob.h"

namespace loomhost {

// Every file of the signed list that is missing from the program folder or differs from its
// digest is put back from the package, checked before it replaces anything; the user's settings
// (Config/ files that exist) stay. False (logged) when anything could not be put back.
bool RepairInstallation(const TUpdateJob& job, const TUpdateManifest& manifest, const std::string& manifestText,
                        const std::string& signature);

}  // namespace loomhost
