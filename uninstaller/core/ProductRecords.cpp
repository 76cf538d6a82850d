#include "ProductRecords.h"

#include <vector>

#include "InstallFolder.h"
#include "Paths.h"
#include "Registry.h"
#include "f_PubLib.h"
#include "f_VelmorabgupDispatch.h"

namespace velmora {

namespace {

constexpr const char* kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRecordsKey = "\\SoftWare\\Velmora";
constexpr const char* kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Deletes each subkey of `parent` for which `ours` holds.
template <typename Pred>
int DeleteSubKeys(const char* parent, Pred ours, const TRecordRemoved& removed) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, parent, RegAccess::Read);
  if (!key) return 0;
  int count = 0;
  for (const std::string& name : key->SubKeyNames()) {
    auto sub = RegistryKey::Open(RegRoot::CurrentUser, std::string(parent) + "\\" + name, RegAccess::Read);
    if (!sub || !ours(*sub)) continue;
    const std::string full = sub->FullName();
    if (RegistryKey::Delete(RegRoot::CurrentUser, std::string(parent) + "\\" + name)) {
      ++count;
      removed(full);
    }
  }
  return count;
}

}  // namespace

int RemoveAutoStartValues(const std::string& installDir, const TRecordRemoved& removed) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, kRunKey);
  if (!key) return 0;
  int count = 0;
  for (const RegValue& value : key->Values()) {
    if (value.type != RegType::String || !LiesWithin(ProgramOfCommand(value.text), installDir)) continue;
    if (key->DeleteValue(value.name)) {
      ++count;
      removed(key->FullName() + "\\" + value.name);
    }
  }
  return count;
}

int RemoveProductRecords(const std::string& installDir, const TRecordRemoved& removed) {
  return DeleteSubKeys(kRecordsKey, [&](const RegistryKey& record) {
    auto path = record.QueryValue("InstalledPath");
    return path && path->type == RegType::String && LiesWithin(path->text, installDir);
  }, removed);
}

int RemoveUninstallEntries(const std::string& installDir, const TRecordRemoved& removed) {
  return DeleteSubKeys(kUninstallKey, [&](const RegistryKey& entry) {
    auto program = entry.QueryValue("UninstallString");
    return program && program->type == RegType::String &&
           LiesWithin(ProgramOfCommand(program->text), installDir);
  }, removed);
}

int RemoveUpdaterRegistrations(const std::string& installDir, const TRecordRemoved& removed) {
  // The dispatcher writes its list when it goes; without a list there is nothing to undo.
  if (!FileExists(GetUpdateServiceDir() + VelmorabgupFileName)) return 0;
  TVelmorabgupDispatch& dispatch = VelmorabgupDispatch();
  std::vector<std::string> programs;
  const TRunningInfoList& list = dispatch.RunningInfos();
  for (int i = 0; i < list.Count(); ++i)
    if (LiesWithin(list[i].FExePath, installDir)) programs.push_back(list[i].FExePath);
  int count = 0;
  for (const std::string& program : programs) {
    // The export's own operation, without its ANSI hand-over, which not every path survives.
    if (!dispatch.UnregisterVelmorabgup(program)) continue;
    ++count;
    removed(program);
  }
  return count;
}

}  // namespace velmora
