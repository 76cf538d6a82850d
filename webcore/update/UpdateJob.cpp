/*
 * Builds the client for update downloads and fetches a manifest's package through it, trying each
 * address in turn until one yields a file of the signed size and SHA-256. SyncTree forces a
 * finished tree to disk before the caller renames it into place.
 */
#include "UpdateJob.h"

#include <filesystem>

#include "FolderSwap.h"
#include "HttpClientImpl.h"
#include "Paths.h"
#include "Sha256Hex.h"

namespace loomhost {

velmora::IHttpClientPtr NewUpdateClient() {
  auto client = std::make_shared<velmora::THttpClient>(velmora::hfShell);
  client->SetResumeBrokenTransfer(true);
  // The end of the shell waits for a request under way: a dead server must not hold it long.
  client->SetConnectTimeOut(3000);
  client->SetTimeOut(5000);
  return client;
}

bool FetchPackage(const TUpdateJob& job, const TUpdateManifest& manifest) {
  const std::string package = job.Folders.Package(manifest.Version);
  job.Client->SetMaxDownloadSize(manifest.Size);
  // Aborting from the progress callback lets a stop cut into a download under way, not only act
  // between addresses.
  const velmora::TDownloadNotifyEvent notify = [&](const velmora::THttpDownloadInfo&, bool& abort) {
    abort = job.Stopping();
  };
  for (const std::string& url : manifest.Urls) {
    if (job.Stopping()) return false;
    const int result = job.Client->DownloadFile(url, package, notify, nullptr, nullptr);
    // A result of 1 ends the whole fetch without a log line; any other non-zero result moves on to
    // the next address.
    if (result == 1) return false;
    if (result != 0) {
      job.Log("update: the package could not be downloaded from " + url + ": " + job.Client->GetLastError());
      continue;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(package, error);
    if (!error && static_cast<std::int64_t>(size) == manifest.Size && velmora::FileSha256Hex(package) == manifest.Sha256)
      return true;
    job.Log("update refused: the package from " + url + " differs from the signed size or digest");
    // A file of the wrong size or digest is deleted before the next address is tried, so its bytes
    // are not kept.
    job.Client->DeleteDownloadFile(package);
  }
  return false;
}

void SyncTree(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
    velmora::SyncToDisk(entry.path().string());
  // The folder itself is synced after its entries, so the entries it lists are on disk.
  velmora::SyncToDisk(dir);
}

}  // namespace loomhost
