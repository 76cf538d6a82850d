/*
 * Works out the program folder and the staging folder beside it, and gives the update steps
 * helpers for JSON state files, for a folder's version and for removing trees. The JSON readers
 * never throw: a missing, unparsable or non-object file reads as an empty object.
 */
#include "UpdateFolders.h"

#include <filesystem>

#include "FileUpdate.h"
#include "FolderSwap.h"
#include "Paths.h"

namespace loomhost {

TUpdateFolders::TUpdateFolders(const std::string& programDir)
    : Program(velmora::IncludeTrailingPathDelimiter(programDir)),
      Stage(velmora::ExcludeTrailingPathDelimiter(programDir) + ".update/") {}

std::string JsonText(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

nlohmann::json ReadJsonFile(const std::string& path) {
  const auto bytes = velmora::ReadFileIfPresent(path);
  auto json = bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
  return json.is_object() ? json : nlohmann::json::object();
}

void WriteJsonFile(const std::string& path, const nlohmann::json& value) {
  velmora::ForceDirectories(velmora::ExtractFilePath(path));
  velmora::ReplaceFileContent(path, value.dump(), velmora::FileAccess::Own);
  velmora::SyncToDisk(velmora::ExtractFilePath(path));
}

std::string VersionIn(const std::string& dir) {
  return JsonText(ReadJsonFile(TUpdateFolders::ManifestIn(dir)), "version");
}

void RemoveTree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(velmora::ExcludeTrailingPathDelimiter(dir), ignored);
}

}  // namespace loomhost
