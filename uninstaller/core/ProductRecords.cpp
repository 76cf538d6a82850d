/*
 * Finds this uninstaller's products through the current user's uninstall entries, then removes
 * what belongs to them: auto-start values, product records, the entries themselves and the
 * background updater's registrations. The caller gets the product list from FindOwnProducts and
 * passes it to the removal functions. Each removal counts only deletions that succeeded and
 * reports the full name of each through `removed`. Every registry access goes under the
 * current-user root.
 */
#include "ProductRecords.h"

#include <algorithm>

#include "InstallFolder.h"
#include "Paths.h"
#include "Registry.h"
#include "Text.h"
#include "f_PubLib.h"
#include "f_VelmorabgupDispatch.h"

namespace velmora {

namespace {

constexpr const char* kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRecordsKey = "\\SoftWare\\Velmora";
constexpr const char* kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string StringValue(const RegistryKey& key, const char* name) {
  auto value = key.QueryValue(name);
  return value && value->type == RegType::String ? value->text : std::string();
}

bool NamesProgram(const RegistryKey& entry, const std::string& program) {
  // SamePath is never true for a relative or empty path, so an entry with no UninstallString, or
  // one that is not a string, never names the program.
  return SamePath(ProgramOfCommand(StringValue(entry, "UninstallString")), program);
}

// Deletes each subkey of `parent` for which `ours` holds.
template <typename Pred>
int DeleteSubKeys(const char* parent, Pred ours, const TRecordRemoved& removed) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, parent, RegAccess::Read);
  if (!key) return 0;
  int count = 0;
  for (const std::string& name : key->SubKeyNames()) {
    const std::string path = std::string(parent) + "\\" + name;
    auto sub = RegistryKey::Open(RegRoot::CurrentUser, path, RegAccess::Read);
    if (!sub || !ours(name, *sub)) continue;
    // The full name is read before the key is deleted, while the key still exists, so the report
    // can give it.
    const std::string full = sub->FullName();
    // The count and the report cover only subkeys whose deletion succeeded; a failure just skips
    // that subkey.
    if (RegistryKey::Delete(RegRoot::CurrentUser, path)) {
      ++count;
      removed(full);
    }
  }
  return count;
}

}  // namespace

std::vector<TOwnProduct> FindOwnProducts(const std::string& program) {
  std::vector<TOwnProduct> products;
  auto key = RegistryKey::Open(RegRoot::CurrentUser, kUninstallKey, RegAccess::Read);
  if (!key) return products;
  for (const std::string& name : key->SubKeyNames()) {
    auto entry = RegistryKey::Open(RegRoot::CurrentUser, std::string(kUninstallKey) + "\\" + name, RegAccess::Read);
    if (entry && NamesProgram(*entry, program))
      products.push_back({name, StringValue(*entry, "DisplayName"), StringValue(*entry, "DisplayVersion")});
  }
  return products;
}

int RemoveAutoStartValues(const TUninstallCfg& record, const std::vector<TOwnProduct>& products,
                          const std::string& installDir, const TRecordRemoved& removed) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, kRunKey);
  if (!key) return 0;
  auto ours = [&](const std::string& name) {
    return SameText(name, record.name) ||
           std::any_of(products.begin(), products.end(), [&](const TOwnProduct& p) { return SameText(name, p.name); });
  };
  int count = 0;
  for (const RegValue& value : key->Values()) {
    // A value goes only when it is a string, has the name of the record's product or one of
    // `products`, and its program lies within `installDir`. All three must hold, so a same-named
    // value pointing elsewhere stays.
    if (value.type != RegType::String || !ours(value.name) || !LiesWithin(ProgramOfCommand(value.text), installDir))
      continue;
    if (key->DeleteValue(value.name)) {
      ++count;
      removed(key->FullName() + "\\" + value.name);
    }
  }
  return count;
}

int RemoveProductRecords(const TUninstallCfg& record, const std::vector<TOwnProduct>& products,
                         const std::string& installDir, const TRecordRemoved& removed) {
  return DeleteSubKeys(kRecordsKey, [&](const std::string& name, const RegistryKey& key) {
    // The InstalledPath test comes first, so a record of the same product installed in another
    // folder is kept whatever its name.
    if (!LiesWithin(StringValue(key, "InstalledPath"), installDir)) return false;
    // The regDir test is skipped when regDir is empty; without that check an empty name could
    // match.
    if (!record.regDir.empty() && SameText(name, record.regDir)) return true;
    const std::string title = StringValue(key, "Name"), version = StringValue(key, "Version");
    // Title and version must both match exactly, so another version of the product in the same
    // folder keeps its record.
    return std::any_of(products.begin(), products.end(),
                       [&](const TOwnProduct& p) { return p.title == title && p.version == version; });
  }, removed);
}

int RemoveUninstallEntries(const std::string& program, const TRecordRemoved& removed) {
  return DeleteSubKeys(kUninstallKey, [&](const std::string&, const RegistryKey& entry) {
    return NamesProgram(entry, program);
  }, removed);
}

int RemoveUpdaterRegistrations(const TUninstallCfg& record, const std::string& installDir,
                               const TRecordRemoved& removed) {
  // The dispatcher writes its list when it goes; without a list there is nothing to undo.
  if (!FileExists(GetUpdateServiceDir() + VelmorabgupFileName)) return 0;
  TVelmorabgupDispatch& dispatch = VelmorabgupDispatch();
  std::vector<std::string> programs;
  const TRunningInfoList& list = dispatch.RunningInfos();
  for (int i = 0; i < list.Count(); ++i) {
    // A registered program counts only when it is the same file as one of the record's installed
    // files, joined to `installDir`.
    const std::string& exe = list[i].FExePath;
    if (std::any_of(record.installedFiles.begin(), record.installedFiles.end(),
                    [&](const std::string& file) { return SamePath(exe, installDir + NormalizeSeparators(file)); }))
      programs.push_back(exe);
  }
  int count = 0;
  // The matches are gathered before any unregistering starts, so the running list is read in one
  // pass. A failed unregistration is neither counted nor reported.
  for (const std::string& program : programs) {
    // The export's own operation, without its ANSI hand-over, which not every path survives.
    if (!dispatch.UnregisterVelmorabgup(program)) continue;
    ++count;
    removed(program);
  }
  return count;
}

}  // namespace velmora
