#include "RuntimeUnpack.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "Paths.h"
#include "PrivateFolders.h"
#include "Resources.h"
#include "ZipRead.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Unpacks into a fresh folder beside `runtime` and renames it into place, so that no half
// runtime is ever found there; another start that got there first wins.
std::string UnpackInto(const std::string& runtime, const std::string& workDir) {
  const std::string fresh = CreatePrivateTempDirectory(workDir + "CefLib.part-");
  if (fresh.empty()) return "cannot make a folder in " + workDir;
  std::string error;
  try {
    const auto bytes = LoadProgramResource(kRuntimeResourceType, kRuntimeResourceName);
    if (!bytes) throw ResourceError("the program carries no runtime");
    const std::string zip = fresh + "runtime.zip";
    WriteFileBytes(zip, *bytes);
    {
      TZipRead reader(zip);
      if (reader.ExtractAllEntries(fresh) != -1) throw EZipError(reader.LastError());
    }
    fs::remove(zip);
    std::error_code ec;
    fs::rename(ExcludeTrailingPathDelimiter(fresh), ExcludeTrailingPathDelimiter(runtime), ec);
    if (ec && !FileExists(runtime + kRuntimeProgram)) throw fs::filesystem_error("rename", ec);
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::error_code ignored;
  fs::remove_all(ExcludeTrailingPathDelimiter(fresh), ignored);
  return error;
}

}  // namespace

TUnpackedRuntime UnpackRuntime(const std::string& programPath) {
  TUnpackedRuntime result;
  // The installer's own working folder (WorkDirOf), checked as the installer checks it.
  result.workDir = ChangeFileExt(programPath, "_RES") + PathDelim;
  if (!ForcePrivateDirectory(result.workDir)) {
    const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(result.workDir));
    result.workDir = CreatePrivateTempDirectory(TempDir() + name + "-");
    if (result.workDir.empty()) {
      result.error = "cannot make a private working folder in " + TempDir();
      return result;
    }
  }
  const std::string runtime = result.workDir + "CefLib/";
  if (!FileExists(runtime + kRuntimeProgram)) result.error = UnpackInto(runtime, result.workDir);
  if (result.error.empty()) result.program = runtime + kRuntimeProgram;
  return result;
}

}  // namespace velmora
