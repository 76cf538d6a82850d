#pragma once
// Where an update lives: the staging folder beside the program folder (on the same file system,
// so that folders move by renames), and the small JSON files that say how far it got.
//
//   <program folder>/                 the running version; Update/manifest.json(.sig) its own,
//                                     Update/delivered.json the settings it delivered
//   <program folder>.update/package-V.zip(.tmp/.sdc)   the download, resumable
//   <program folder>.update/unpack/   a package being unpacked and checked
//   <program folder>.update/new/      the next version, checked file by file
//   <program folder>.update/previous/ the version before the last switch, kept for a roll-back
//   <program folder>.update/state.json    {"staged": V, "bad": [...], "event": {...}}
//   <program folder>.update/switch.json   the switch journal (see UpdateSwitch.h)
//   <program folder>.update/installed.json(.sig)  the installed version's signed list, when the
//                                     program folder has none (an installation the installer made)
#include <string>

#include <nlohmann/json.hpp>

namespace loomhost {

struct TUpdateFolders {
  // `programDir` with its trailing separator.
  explicit TUpdateFolders(const std::string& programDir);

  std::string Program;  // with trailing separator
  std::string Stage;    // with trailing separator
  std::string Unpack() const { return Stage + "unpack/"; }
  std::string New() const { return Stage + "new/"; }
  std::string Previous() const { return Stage + "previous/"; }
  std::string Rejected() const { return Stage + "rejected/"; }
  std::string Package(const std::string& version) const { return Stage + "package-" + version + ".zip"; }
  std::string Journal() const { return Stage + "switch.json"; }
  std::string StateFile() const { return Stage + "state.json"; }
  // The signed list of an installed version that has none of its own (the installer's), with
  // ".sig" beside it: what that version delivered.
  std::string InstalledList() const { return Stage + "installed.json"; }
  // A version's own copy of its manifest and signature, inside its program folder.
  static std::string ManifestIn(const std::string& dir) { return dir + "Update/manifest.json"; }
};

// A text member of a JSON object; empty when it is missing or no text.
std::string JsonText(const nlohmann::json& object, const char* name);

// A JSON object file; an empty object when it is missing or unreadable.
nlohmann::json ReadJsonFile(const std::string& path);
// Written beside and renamed over, forced to disk; the update state and journal are the user's
// alone (0600), so no other account steers the next start.
void WriteJsonFile(const std::string& path, const nlohmann::json& value);

// The version a program folder holds by its own manifest copy; empty when it has none.
std::string VersionIn(const std::string& dir);

// Removes a folder tree; quiet when it is not there.
void RemoveTree(const std::string& dir);

}  // namespace loomhost
