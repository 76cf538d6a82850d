/*
 * Answers where the maker's sibling products are installed by reading current-user registry keys
 * and shared profile files. The single instance lives in a function-local slot that is created on
 * the first GetInstance and emptied by Release. Both helpers catch RegistryError, so a missing key
 * or value makes each path query answer an empty string instead of throwing.
 */
#include "ZephService.h"

#include <memory>
#include <vector>

#include "Paths.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "VLLastCompanyUitl.h"

namespace velmora::shell {

namespace {

std::unique_ptr<TZephService>& Instance() {
  static std::unique_ptr<TZephService> instance;
  return instance;
}

// Turns a key that cannot be opened into nullopt, so a caller can fall back to another key without
// catching.
std::optional<RegistryKey> OpenForReading(const std::string& path) {
  try {
    return RegistryKey::Open(RegRoot::CurrentUser, path, RegAccess::Read);
  } catch (const RegistryError&) {
    return std::nullopt;
  }
}

// An absent key and an unreadable value both give an empty string.
std::string ReadValue(const std::optional<RegistryKey>& key, const char* name) {
  try {
    return key ? key->ReadString(name) : "";
  } catch (const RegistryError&) {
    return "";
  }
}

}  // namespace

TZephService& TZephService::GetInstance() {
  // After Release, the next call builds a fresh instance, so any AreaCode that was set before is
  // gone.
  if (!Instance()) Instance() = std::make_unique<TZephService>();
  return *Instance();
}

void TZephService::Release() { Instance().reset(); }

std::string TZephService::InstallPath() const {
  // Any AreaCode other than 440000, empty included, reads this one record. For 440000 the portal
  // key is tried only when the first key cannot be opened; a key that opens but lacks the value
  // still answers empty.
  if (AreaCode != "440000") return ReadValue(OpenForReading("\\Software\\VelMora\\WKPRTM_GS\\"), "InstalledPath");
  auto key = OpenForReading("\\Software\\Velmora\\WKPRTM_GS_GD\\");
  if (!key) key = OpenForReading("\\Software\\Velmora\\ZephPortal_GS3.0\\");
  return ReadValue(key, "InstalledPath");
}

std::string TZephService::LastPath() const {
  TVLLastCompanyUitl company;
  std::vector<std::string> list;
  company.GetNsrPathOfPXKD31(list);
  // The 3.0 list is consulted only when the 3.1 list gave no path.
  std::string path = TVLLastCompanyUitl::GetLastZephPathFromList(list);
  if (path.empty()) {
    company.GetNsrPathOfPXKD30(list);
    path = TVLLastCompanyUitl::GetLastZephPathFromList(list);
  }
  return path;
}

std::string TZephService::MRDQInstallPath() const {
  const auto key = OpenForReading("\\Software\\Velmora\\mrdq2.0");
  if (!key) return "";
  // The folder and the file name are joined as stored, with no separator added between them.
  return ReadValue(key, "InstalledPath") + ReadValue(key, "FileName");
}

std::string TZephService::MRDQInstallFile() const {
  const std::string file = SystemDrive() + "/Velmora/Common/installpath.ini";
  if (!FileExists(file)) return "";
  // A missing profile file, an empty DownloadDir value or a folder that does not exist each answer
  // empty.
  const std::string dir = NormalizeSeparators(ProfileFile(file).ReadString("07770100010000", "DownloadDir"));
  if (dir.empty() || !DirectoryExists(dir)) return "";
  return IncludeTrailingPathDelimiter(dir) + ProgramFileName("mrdqGDInstnew.exe");
}

}  // namespace velmora::shell
