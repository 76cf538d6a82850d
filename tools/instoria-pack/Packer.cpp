/*
 * Builds an installer in four steps: check the payload's syscfg.xml, zip the payload (and
 * optionally a runtime folder) into temporary files beside the output, copy the installer program,
 * then write its resources back with the archives added. Errors from zipping that are not
 * EPackError are rewrapped as exit code 3. The temporary zips are removed whether Pack returns or
 * throws. A partly built output is removed when a step from reading the installer's resources
 * onward fails.
 */
#include "Packer.h"

#include <algorithm>
#include <filesystem>

#include "Paths.h"
#include "Resources.h"
#include "Text.h"
#include "SysConfigUtils.h"
#include "ZipWrite.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSevenZipMember = "7z.so";
constexpr const char* kPayloadType = "DATA";
constexpr const char* kPayloadName = "CSZSRES";
constexpr const char* kRuntimeName = "RUNTIME";

// Member names relative to the payload folder, in a stable order.
std::vector<std::string> PayloadFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads let a missing or unreadable folder end the loop and become exit code
  // 3 instead of a filesystem_error. Folders themselves are not members, and sorting gives the
  // same member order on every run.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), dir).generic_string());
  if (ec) throw EPackError(3, "cannot list " + dir + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void CheckDescription(const std::string& payloadDir) {
  const std::string dir = IncludeTrailingPathDelimiter(payloadDir);
  if (!DirectoryExists(dir)) throw EPackError(2, "payload folder " + dir + " does not exist");
  if (!FileExists(dir + "syscfg.xml")) throw EPackError(2, "the payload has no syscfg.xml: " + dir);
  TSysConfig cfg(dir);
  cfg.SetAppPath(dir);
  if (!cfg.LoadFromFile(dir + "syscfg.xml"))
    throw EPackError(2, dir + "syscfg.xml does not load: " + cfg.LoadError());
}

void ZipPayload(const TPackOptions& options, const std::string& zipFile) {
  const std::string dir = IncludeTrailingPathDelimiter(options.payloadDir);
  try {
    TZipWrite zip(zipFile);
    bool hasSevenZip = false;
    for (const std::string& name : PayloadFiles(dir)) {
      zip.AddFile(name, dir + name);
      // Only a top-level name of exactly 7z.so counts, so a copy in a subfolder still gets the
      // library added.
      hasSevenZip = hasSevenZip || name == kSevenZipMember;
    }
    if (options.add7z && !hasSevenZip) {
      if (!FileExists(options.sevenZip))
        throw EPackError(3, "the 7-Zip library " + options.sevenZip +
                                " is missing (Debian package p7zip-full), or pass --no-7z");
      zip.AddFile(kSevenZipMember, options.sevenZip);
    }
    zip.Close();
  } catch (const EPackError&) {
    throw;
  } catch (const std::runtime_error& e) {  // writing the archive or reading a payload file
    throw EPackError(3, e.what());
  }
}

void ZipFolder(const std::string& dir, const std::string& zipFile) {
  const std::string folder = IncludeTrailingPathDelimiter(dir);
  try {
    TZipWrite zip(zipFile);
    for (const std::string& name : PayloadFiles(folder)) zip.AddFile(name, folder + name);
    zip.Close();
  } catch (const EPackError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw EPackError(3, e.what());
  }
}

void Pack(const TPackOptions& options) {
  CheckDescription(options.payloadDir);
  const std::string installer =
      options.installer.empty() ? ProgramDir() + "Instoria" : options.installer;
  if (!FileExists(installer)) throw EPackError(3, "installer program " + installer + " not found");
  // The output replaces nothing it is built from.
  const fs::path output = fs::weakly_canonical(options.output);
  // Comparing weakly canonical paths catches the same file spelled differently, such as through
  // ".." or a relative path.
  if (output == fs::weakly_canonical(installer))
    throw EPackError(1, "OUTPUT must not be the installer program it is built from");
  const std::string payload =
      IncludeTrailingPathDelimiter(fs::weakly_canonical(options.payloadDir).string());
  // Both sides end in a separator. For a payload "/a/p/", an output "/a/p/sub/out" is rejected but
  // "/a/pq/out" is not. Inside the payload, the temporary zip written beside the output would sit
  // in the folder being listed.
  if (StartsText(payload, IncludeTrailingPathDelimiter(output.parent_path().string())))
    throw EPackError(1, "OUTPUT must lie outside the payload folder");

  // For output "out", the temporaries are "out.payload.zip" and "out.runtime.zip". Removing one
  // that was never made only sets ec.
  const std::string zipFile = options.output + ".payload.zip";
  struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } tempZip{zipFile};
  ZipPayload(options, zipFile);
  const std::string runtimeZip = options.output + ".runtime.zip";
  RemoveOnExit tempRuntime{runtimeZip};
  if (!options.runtimeDir.empty()) {
    if (!DirectoryExists(options.runtimeDir))
      throw EPackError(3, "runtime folder " + options.runtimeDir + " does not exist");
    ZipFolder(options.runtimeDir, runtimeZip);
  }
  try {
    // The program's other resources ride along; an earlier payload is replaced.
    const ResourceTable table = ResourceTable::ReadFrom(installer);
    std::vector<ResourceData> resources;
    // Every resource is kept except DATA/CSZSRES and DATA/RUNTIME (compared with SameText), so
    // packing an already packed installer replaces its archives instead of adding a second set. An
    // earlier runtime is dropped even when no runtimeDir is given now.
    for (const ResourceEntry& e : table.Entries())
      if (!SameText(e.type, kPayloadType) ||
          (!SameText(e.name, kPayloadName) && !SameText(e.name, kRuntimeName)))
        resources.push_back({e.type, e.name, e.language, table.Read(e)});
    resources.push_back({kPayloadType, kPayloadName, kLangChinesePRC, ReadFileBytes(zipFile)});
    if (!options.runtimeDir.empty())
      resources.push_back({kPayloadType, kRuntimeName, kLangNeutral, ReadFileBytes(runtimeZip)});
    // The installer is only read: its copy at the output receives the full resource list built
    // above.
    fs::copy_file(installer, options.output, fs::copy_options::overwrite_existing);
    WriteResources(options.output, resources);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(options.output, ec);  // no half-built installer is left behind
    throw EPackError(3, e.what());
  }
}

}  // namespace velmora
