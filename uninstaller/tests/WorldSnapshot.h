#pragma once
// What a user's machine holds, as an installation and its removal change it: the file trees
// below some folders (links not followed) and the whole registry store, so that two moments can
// be compared.
#include <map>
#include <string>
#include <vector>

namespace velmora::testing {

struct TWorld {
  std::map<std::string, std::string> files;     // path -> "folder", "link -> target", or size and digest
  std::map<std::string, std::string> registry;  // "HKEY_...\key\[value]" -> type and data
};

// The trees below `roots` (each with a trailing separator), leaving out paths that start with
// one of `skipped`.
TWorld Snapshot(const std::vector<std::string>& roots, const std::vector<std::string>& skipped = {});

// One line per difference: "+ path" (only in `after`), "- path" (only in `before`), "~ path".
std::string Difference(const TWorld& before, const TWorld& after);

}  // namespace velmora::testing
