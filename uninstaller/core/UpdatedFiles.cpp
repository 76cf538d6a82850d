/*
 * Lists what the product's updates placed in the install folder, so the uninstall removes it
 * together with the installer's files, and removes the update's sibling folder.
 * UpdateDeliveredFiles collects the names from the signed manifest's "files" object and from the
 * delivered list. It then adds whichever of the three update records exist and derives the parent
 * folders of every name, so those folders can go once empty.
 */
#include "UpdatedFiles.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "FileUpdate.h"
#include "Paths.h"

namespace velmora {

namespace {

const char* const kRecords[] = {"Update/delivered.json", "Update/manifest.json.sig", "Update/manifest.json"};

// The member names of a JSON object that one of the records holds (under `member` when given).
std::vector<std::string> NamesIn(const std::string& file, const char* member) {
  std::vector<std::string> names;
  const auto bytes = ReadFileIfPresent(file);
  if (!bytes) return names;
  // Parsing without exceptions means a damaged record yields a value that is not an object, so it
  // names no files.
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (member && json.is_object()) json = json.value(member, nlohmann::json());
  if (!json.is_object()) return names;
  for (const auto& [name, value] : json.items()) names.push_back(name);
  return names;
}

void AddFolders(const std::string& file, std::vector<std::string>& dirs) {
  // Each '/' marks one ancestor: "webapp/css/site.css" adds "webapp" and "webapp/css", each only
  // once.
  for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (std::find(dirs.begin(), dirs.end(), folder) == dirs.end()) dirs.push_back(folder);
  }
}

}  // namespace

TUpdatedFiles UpdateDeliveredFiles(const std::string& installDir) {
  TUpdatedFiles updated;
  for (const std::string& file : NamesIn(installDir + "Update/manifest.json", "files")) updated.files.push_back(file);
  for (const std::string& file : NamesIn(installDir + "Update/delivered.json", nullptr)) updated.files.push_back(file);
  // The records come after the names they list, so a run cut short finds them again.
  for (const char* record : kRecords)
    if (FileExists(installDir + record)) updated.files.push_back(record);
  for (const std::string& file : updated.files) AddFolders(file, updated.dirs);
  return updated;
}

// The delimiter is stripped first so the suffix attaches to the folder's name: ".../ZephPortal/"
// gives ".../ZephPortal.update".
std::string UpdateFolderOf(const std::string& installDir) { return ExcludeTrailingPathDelimiter(installDir) + ".update"; }

RemovalResult RemoveUpdateFolder(const std::string& installDir) {
  const std::string folder = UpdateFolderOf(installDir);
  return RemoveFolderWithin(ExtractFilePath(folder), ExtractFileName(folder), true);
}

}  // namespace velmora
