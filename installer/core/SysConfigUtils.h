#pragma once
// The install description: what `syscfg.xml` says about the region, the products with their
// packages, registry data and shortcuts, and the programs started after installing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Colors.h"

namespace velmora {

struct TFontInfo {
  std::string url;
  std::string name;
};
using TFontList = std::vector<TFontInfo>;

class TAdvInfo {
public:
  explicit TAdvInfo(std::string baseFolder) : baseFolder(std::move(baseFolder)) {}

  const std::string& AdvImagePath() const { return advImagePath_; }
  // A new folder (compared without regard to case) lists its pictures again; empty text keeps
  // the pictures listed so far.
  void SetAdvImagePath(const std::string& path);

  std::string baseFolder;
  int interval = 3000;
  std::vector<std::string> images;  // full paths

private:
  std::string advImagePath_;
};

struct TSystemInfo {
  explicit TSystemInfo(const std::string& workDir) : advInfo(workDir) {}
  TAdvInfo advInfo;
  TFontList fonts;
  std::string hotGatherTheme;
  std::string areaName;
  std::string areaCode;
  TColor themeColor = 0;
  std::string defaultInstallPath;
};

struct TRegInfo {
  bool doReg = false;
  std::string name;
  std::string code;
  std::string installPath;
  std::string regDir;
  std::string version;
  std::string title;
  std::string uninstall;
  std::string autoLaunchCmdLine;
  std::string autoLaunchExe;
  bool canUninstall = true;
  std::vector<std::string> uninstallDirs;
  std::vector<std::string> uninstallFiles;
};

struct TPackageInfo {
  std::string url;
  std::string zipFile;
  std::string bakUrl;
};

struct TShortcutInfo {
  std::string icon;
  std::string title;
  std::string exe;
  std::string programDir;
  std::string cmdLine;
};
using TShortcuts = std::vector<TShortcutInfo>;

struct TProductInfo {
  TPackageInfo package;
  TRegInfo regInfo;
  TShortcuts programShortcuts;
  TShortcuts desktopShortcuts;
};
using TProductInfos = std::vector<TProductInfo>;

struct TStartupInfo {
  std::string cmdLine;
  std::string exe;
  bool waitfor = false;
  std::string whenExec;
};
using TStartupInfos = std::vector<TStartupInfo>;

class TSysConfig {
public:
  // `workDir` is the working folder, the base of the advertising pictures.
  explicit TSysConfig(const std::string& workDir);

  void SetAppPath(const std::string& folder) { appPath = folder; }
  // Reads the file into the model; on failure what was read so far stays and LoadError() tells
  // why, in the words of the log.
  bool LoadFromFile(const std::string& fileName);
  const std::string& LoadError() const { return loadError_; }
  // Gives products without a folder of their own the chosen one and resolves "%INSTALLPATH%"
  // in their package, uninstall, auto-start and shortcut programs. Choosing again replaces the
  // earlier choice.
  void SetInstallPath(const std::string& folder);

  TProductInfo* MainProduct() { return products.empty() ? nullptr : &products.front(); }
  const TProductInfo* MainProduct() const { return products.empty() ? nullptr : &products.front(); }

  // Where a configured program file lies: as given, in the working folder, or in `installFolder`;
  // empty when in none of them.
  std::string FindExeFile(const std::string& exe, const std::string& installFolder) const;

  // "%SYSDRIVER%" and "%APPPATH%", matched without regard to case.
  std::string ExpandMacros(const std::string& text) const;

  TProductInfos products;
  TSystemInfo systemInfo;
  TStartupInfos startups;
  std::string appPath;
  std::string installPath;
  std::string systemDrive;

private:
  std::string loadError_;
  std::optional<TProductInfos> productsBeforeInstallPath_;
};

}  // namespace velmora
