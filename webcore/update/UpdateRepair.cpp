/*
 * Repairs the installed version. Each file of the signed list is checked against the program
 * folder; only when some are missing or changed is the package fetched. Those files are extracted
 * into a repair/ work folder in the staging folder and checked against their digests, then renamed
 * into place one by one. Last, the manifest and signature are stored as the folder's own copy.
 */
#include "UpdateRepair.h"

#include <vector>

#include "FileUpdate.h"
#include "FolderSwap.h"
#include "Paths.h"
#include "Sha256Hex.h"
#include "ZipRead.h"

namespace loomhost {

bool RepairInstallation(const TUpdateJob& job, const TUpdateManifest& manifest, const std::string& manifestText,
                        const std::string& signature) {
  const TUpdateFolders& f = job.Folders;
  std::vector<std::string> damaged;
  for (const auto& [path, digest] : manifest.Files) {
    const bool present = velmora::FileExists(f.Program + path);
    // A Config/ file that exists is kept even when it differs; a missing one is put back.
    if (present && path.rfind("Config/", 0) == 0) continue;
    if (!present || velmora::FileSha256Hex(f.Program + path) != digest) damaged.push_back(path);
  }
  if (damaged.empty()) {
    job.Log("repair: every file of version " + manifest.Version + " is intact");
    return true;
  }
  if (!FetchPackage(job, manifest)) return false;
  const std::string package = f.Package(manifest.Version), work = f.Stage + "repair/";
  RemoveTree(work);
  try {
    velmora::TZipRead zip(package);
    for (const std::string& path : damaged) {
      int index = -1;
      // All entries are scanned and the last match is kept, so a name that appears twice takes the
      // later entry.
      for (int i = 0; i < zip.Count(); ++i)
        if (zip.Entries()[i].name == path) index = i;
      // Every damaged file is extracted and checked before any is moved, so a package with no good
      // copy changes nothing in the program folder.
      if (index < 0 || !zip.UnZipFile(index, work) || velmora::FileSha256Hex(work + path) != manifest.Files.at(path)) {
        job.Log("repair: the package has no good copy of " + path);
        return false;
      }
    }
  } catch (const std::exception& e) {
    job.Log(std::string("repair: the package could not be read: ") + e.what());
    return false;
  }
  SyncTree(work);
  for (const std::string& path : damaged) {
    int error = 0;
    velmora::ForceDirectories(velmora::ExtractFilePath(f.Program + path));
    // A failed rename returns at once; files already put back stay, and the work folder is left as
    // it is.
    if (!velmora::RenameDurably(work + path, f.Program + path, error)) {
      job.Log("repair: " + path + " could not be put back (" + std::to_string(error) + ")");
      return false;
    }
    job.Log("repair: " + path + " put back");
  }
  const std::string own = TUpdateFolders::ManifestIn(f.Program);
  velmora::ForceDirectories(velmora::ExtractFilePath(own));
  velmora::ReplaceFileContent(own, manifestText);
  velmora::ReplaceFileContent(own + ".sig", signature);
  RemoveTree(work);
  job.Client->DeleteDownloadFile(package);
  return true;
}

}  // namespace loomhost
