/*
 * Writes default shell-folder values missing under the user's registry key, creating each folder
 * before recording its path; values already present, even empty, are skipped, so only the first
 * call writes.
 */
#include "ShellFolders.h"

#include "Paths.h"
#include "Registry.h"
#include "UserFolders.h"

namespace velmora {

void EnsureShellFolders() {
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, ShellFoldersKey);
  const std::pair<const char*, std::string> defaults[] = {
      {"Desktop", ExcludeTrailingPathDelimiter(UserDesktopDir())},
      {"Programs", SystemDrive() + "/Start Menu/Programs"},
  };
  for (const auto& [name, folder] : defaults) {
    if (key.ValueExists(name)) continue;
    ForceDirectories(folder);
    key.WriteString(name, folder);
  }
}

}  // namespace velmora
