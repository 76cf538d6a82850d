/*
 * Publish turns a program folder into a release held in memory. It takes the folder's files,
 * leaving out the top-level Log/, Temp/ and Update/ folders and a ".assembled" file, and lays the
 * release's own Files over them. It hashes every file, rebuilds the integrity list when the
 * release carries one, packs a ZIP with a fixed timestamp, and stores the package with its JSON
 * manifest under product folder and version. Answer later serves the manifest, its signature or
 * the package for a request path, under the same lock as Publish's store. It passes every answer
 * through the optional tamper callback. NoteRange and Ranges only record and return Range headers.
 */
#include "UpdateFeed.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "DevServer.h"
#include "Paths.h"
#include "Sha256Hex.h"
#include "ZipWrite.h"

namespace velmora::devserver {

namespace fs = std::filesystem;

namespace {

// The folder's delivered files with the release's own over them.
std::map<std::string, std::string> ReleaseFiles(const TUpdateRelease& release) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(release.Folder)) {
    if (!entry.is_regular_file()) continue;
    // The relative path is turned into forward slashes so that the prefix tests below match on
    // every platform.
    const std::string path = fs::relative(entry.path(), release.Folder).generic_string();
    // The prefix tests apply only at the folder's top level: "webapp/Log/x" is kept, "Log/x" is
    // not.
    if (path.rfind("Log/", 0) == 0 || path.rfind("Temp/", 0) == 0 || path.rfind("Update/", 0) == 0 ||
        path == ".assembled")
      continue;
    files[path] = entry.path().string();
  }
  return files;
}

// The security module's list of delivered files, made again for the release's content.
std::string IntegrityList(const std::map<std::string, std::string>& digests) {
  std::string list;
  for (const auto& [path, digest] : digests)
    if (path.rfind("Config/", 0) != 0 && path != "Modules/ZephIOCtl.sha256") list += digest + "  " + path + "\n";
  return list;
}

}  // namespace

void TUpdateFeed::SetKey(std::string privateKey) {
  std::lock_guard<std::mutex> guard(FLock);
  FKey = std::move(privateKey);
}

void TUpdateFeed::SetTamper(TTamper tamper) {
  std::lock_guard<std::mutex> guard(FLock);
  FTamper = std::move(tamper);
}

void TUpdateFeed::Publish(const TUpdateRelease& release) {
  const auto onDisk = ReleaseFiles(release);
  std::map<std::string, std::string> contents;  // path -> bytes
  // Disk contents go in first so that release.Files, written next, replace any file of the same
  // path.
  for (const auto& [path, file] : onDisk) contents[path] = ReadFileBytes(file);
  for (const auto& [path, bytes] : release.Files) contents[path] = bytes;
  std::map<std::string, std::string> digests;
  // Each digest is taken over the final bytes, so an overlaid file's digest is that of the overlay
  // and not of the disk file.
  for (const auto& [path, bytes] : contents) digests[path] = Sha256Hex(bytes);
  // The list is rebuilt only if the release contains one. Because its content changes, its own
  // digest must be taken again after the rebuild.
  if (contents.count("Modules/ZephIOCtl.sha256")) {
    contents["Modules/ZephIOCtl.sha256"] = IntegrityList(digests);
    digests["Modules/ZephIOCtl.sha256"] = Sha256Hex(contents["Modules/ZephIOCtl.sha256"]);
  }

  // The steady-clock tick count keeps the temporary name unique between packings.
  const std::string zipFile = TempDir() + "velmora-devserver-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".zip";
  {
    // The same release packs to the same bytes: a download broken off resumes on it.
    TZipWrite zip(zipFile);
    constexpr std::time_t kPacked = 1767225600;  // 2026-01-01
    for (const auto& [path, bytes] : contents) {
      const auto file = onDisk.find(path);
      // A file keeps mode 0755 only if it comes from disk, is not overlaid, and has its
      // owner-execute bit set. Every overlaid or added file gets 0644.
      const bool program = file != onDisk.end() && !release.Files.count(path) &&
                           (fs::status(file->second).permissions() & fs::perms::owner_exec) != fs::perms::none;
      zip.AddData(path, bytes, kPacked, program ? 0755 : 0644);
    }
    // The inner scope closes the writer before the file is read back, so the package is complete
    // when it is read.
    zip.Close();
  }
  TServed served;
  served.Package = ReadFileBytes(zipFile);
  // Only the bytes held in served are kept; the temporary ZIP is removed at once.
  fs::remove(zipFile);
  served.BytesPerSecond = release.BytesPerSecond;

  const std::string folder = release.ServedAs.empty() ? release.ProductCode : release.ServedAs;
  nlohmann::ordered_json manifest = {
      {"productCode", release.ProductCode},
      {"version", release.Version},
      {"minVersion", release.MinVersion},
      {"expires", release.Expires ? release.Expires : std::time(nullptr) + 30 * 86400},
      {"urls", {"/update/" + folder + "/" + release.Version + "/package.zip"}},
      {"size", served.Package.size()},
      {"sha256", Sha256Hex(served.Package)},
      {"files", digests},
  };
  // The manifest text is frozen here. Each later signature and tamper call sees these exact bytes.
  served.Manifest = manifest.dump(2);
  // The lock is taken only for the store, so reading, hashing and zipping run outside it.
  std::lock_guard<std::mutex> guard(FLock);
  FReleases[folder][release.Version] = std::move(served);
  // The latest release is the one published last, not the highest version; publishing the same
  // version again replaces it.
  FLatest[folder] = release.Version;
}

bool TUpdateFeed::Answer(const std::string& path, TAnswer& answer) const {
  std::lock_guard<std::mutex> guard(FLock);
  // <product>/[<version>/]<file>
  const size_t first = path.find('/'), last = path.rfind('/');
  if (first == std::string::npos) return false;
  const std::string product = path.substr(0, first), file = path.substr(last + 1);
  const auto releases = FReleases.find(product);
  if (releases == FReleases.end()) return false;
  // at() does not throw here, because Publish writes FLatest for every folder it adds to
  // FReleases.
  const std::string version = first == last ? FLatest.at(product) : path.substr(first + 1, last - first - 1);
  const auto release = releases->second.find(version);
  if (release == releases->second.end()) return false;
  if (file == "manifest.json") answer.Body = release->second.Manifest;
  else if (file == "manifest.json.sig" && !FKey.empty()) answer.Body = SignTool(FKey, release->second.Manifest);
  else if (file == "package.zip" && first != last) {
    answer.Body = release->second.Package;
    answer.BytesPerSecond = release->second.BytesPerSecond;
  } else
    return false;
  // The tamper callback may rewrite the body in place, or refuse it by returning false.
  return !FTamper || FTamper(path, answer.Body);
}

void TUpdateFeed::NoteRange(std::string range) {
  std::lock_guard<std::mutex> guard(FLock);
  FRanges.push_back(std::move(range));
}

std::vector<std::string> TUpdateFeed::Ranges() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FRanges;
}

}  // namespace velmora::devserver
