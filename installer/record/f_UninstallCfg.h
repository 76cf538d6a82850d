#pragma once
// The uninstall record: what the product's uninstall program needs to know about an installation.
// Filled while installing, saved once as `uninstall.dat` (ANSI INI) in the install folder.
#include <string>
#include <vector>

#include "Colors.h"

namespace velmora {

struct TUninstalledShortcutInfo {
  std::string title;
  std::string programDir;  // program-menu subfolder; empty for desktop shortcuts
  std::string target;      // kept in memory only
};

class TUninstallCfg {
public:
  // Loads `uninstall.dat` from the program's own folder when one lies there.
  TUninstallCfg();
  // An empty record, for readers of other files.
  struct Empty {};
  explicit TUninstallCfg(Empty) {}

  void ClearInstalled();
  void SaveToFile(const std::string& path);
  bool LoadFromFile(const std::string& path);

  std::vector<TUninstalledShortcutInfo> programShortcuts;
  std::vector<TUninstalledShortcutInfo> desktopShortcuts;
  std::vector<std::string> installedFiles;
  std::vector<std::string> installedDirs;
  std::string regDir;
  std::string lastError;
  std::string name, title, code, version;
  std::string areaCode;
  std::string productCode;
  std::string hotGatherTheme;
  std::string areaName;
  TColor themeColor = 0;
};

// The process's record, created on first use.
TUninstallCfg& UninstallCfg();

}  // namespace velmora
