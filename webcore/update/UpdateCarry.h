#pragma once
// What a switch carries from one program folder into the next, so that a version replaces only
// what it delivered:
// - everything the leaving version did not deliver (other products' folders, the uninstall
//   record and program, the logs, files the user or other programs put there), as hard links, so
//   that the original stays where it is until the swap and a kill at any moment loses nothing;
// - the settings of Config/, merged key by key: a key the user changed since delivery keeps the
//   user's value, an unchanged key takes the new version's, new keys arrive. What was delivered
//   is known from the version's own copy of its delivered settings (Update/delivered.json).
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace loomhost {

using TPathSet = std::set<std::string>;

// The files a version's own signed list names (relative paths with "/"); empty without one.
TPathSet DeliveredFiles(const std::string& dir);

// Links every file below `from` that `fromDelivered` does not name into `into` at the same place,
// unless `into`'s version delivers that path itself. Config/ (merged on its own) and Update/ (each
// version's own) are left out. A link already in place is kept; a path already there that
// `into`'s version did not deliver is replaced. Throws when a file cannot be carried.
void CarryUndelivered(const std::string& from, const TPathSet& fromDelivered, const std::string& into,
                      const TPathSet& intoDelivered);

// Writes `dir`'s Update/delivered.json: the JSON settings of its Config/ as they are now, the
// values this version delivered.
void RecordDeliveredSettings(const std::string& dir);

// The settings carried from `oldDir` into `newDir`: Config/ files as delivered (same digest as the
// old signed list) give way to the new version's; the others are merged key by key over the new
// version's (user-changed keys win), or copied whole when they are no JSON.
void CarryUserFiles(const std::string& oldDir, const std::string& newDir);

// Sets "Tessel"/"System"/"ver" in `dir`, and in its record of delivered settings, so that the
// stamp does not count as the user's change at the next update. A file that holds the version
// already is left byte for byte as delivered.
void StampVersion(const std::string& dir, const std::string& version);

}  // namespace loomhost
