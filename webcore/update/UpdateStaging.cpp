/*
 * Stages an accepted manifest's version for the next start. It clears earlier staging and other
 * packages, then fetches and checks the package and refuses entries the signed list lacks. It
 * unpacks into unpack/ and requires the tree to match the list exactly. Only then does it add the
 * manifest copy and rename unpack/ to new/. The "staged" note is erased first and written only
 * after the rename, so a crash in between leaves no version noted.
 */
#include "UpdateStaging.h"

#include <filesystem>

#include "FolderSwap.h"
#include "Paths.h"
#include "Sha256Hex.h"
#include "UpdateCarry.h"
#include "ZipRead.h"

namespace loomhost {

namespace {

// The first file of `dir` that differs from the signed list, is missing, or is not listed; empty
// when the folder is exactly what the list says.
std::string FirstMismatch(const std::string& dir, const TUpdateManifest& manifest) {
  for (const auto& [path, digest] : manifest.Files)
    if (velmora::FileSha256Hex(dir + path) != digest) return path;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    if (entry.is_directory()) continue;
    // Paths are made relative with "/" to match the list's keys: dir/webapp/index.html gives
    // "webapp/index.html".
    const std::string path = std::filesystem::relative(entry.path(), dir).generic_string();
    if (!manifest.Files.count(path)) return path;
  }
  return "";
}

}  // namespace

bool StageUpdate(const TUpdateJob& job, const TUpdateManifest& manifest, const std::string& manifestText,
                 const std::string& signature) {
  const TUpdateFolders& folders = job.Folders;
  nlohmann::json state = ReadJsonFile(folders.StateFile());
  // An earlier run's staging counts only when both the note and new/'s own manifest copy name this
  // version.
  if (JsonText(state, "staged") == manifest.Version && VersionIn(folders.New()) == manifest.Version) return true;

  // An older staged version, a half-unpacked package and downloads of other versions go first.
  state.erase("staged");
  WriteJsonFile(folders.StateFile(), state);
  RemoveTree(folders.New());
  RemoveTree(folders.Unpack());
  const std::string package = folders.Package(manifest.Version);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folders.Stage, ignored)) {
    const std::string path = entry.path().string();
    // Files whose path begins with this version's package path stay, so its .tmp and .sdc download
    // files survive for resuming.
    if (entry.path().filename().string().rfind("package-", 0) == 0 && path.rfind(package, 0) != 0)
      std::filesystem::remove(entry.path(), ignored);
  }

  if (!FetchPackage(job, manifest)) return false;
  try {
    velmora::TZipRead zip(package);
    for (const auto& entry : zip.Entries())
      if (!manifest.Files.count(entry.name)) {
        job.Log("update refused: the package holds " + entry.name + ", which the signed list does not name");
        return false;
      }
    // Anything but -1 is treated as a failed extraction.
    if (zip.ExtractAllEntries(folders.Unpack()) != -1) {
      job.Log("update: the package could not be unpacked: " + zip.LastError());
      return false;
    }
  } catch (const std::exception& e) {
    job.Log(std::string("update: the package could not be read: ") + e.what());
    return false;
  }
  if (const std::string bad = FirstMismatch(folders.Unpack(), manifest); !bad.empty()) {
    job.Log("update refused: " + bad + " of version " + manifest.Version + " differs from the signed list");
    RemoveTree(folders.Unpack());
    return false;
  }
  RecordDeliveredSettings(folders.Unpack());
  const std::string own = TUpdateFolders::ManifestIn(folders.Unpack());
  velmora::ForceDirectories(velmora::ExtractFilePath(own));
  velmora::WriteFileBytes(own, manifestText);
  velmora::WriteFileBytes(own + ".sig", signature);
  // Everything is forced to disk before the rename, so new/ never appears with unwritten files.
  SyncTree(folders.Unpack());
  int error = 0;
  if (!velmora::RenameDurably(folders.Unpack(), folders.New(), error)) {
    job.Log("update: the unpacked version could not be put in place (" + std::to_string(error) + ")");
    return false;
  }
  state["staged"] = manifest.Version;
  WriteJsonFile(folders.StateFile(), state);
  job.Client->DeleteDownloadFile(package);
  job.Log("update: version " + manifest.Version + " is staged for the next start");
  return true;
}

}  // namespace loomhost
