#include "f_ShortcutUtils.h"

#include "DesktopEntry.h"
#include "Paths.h"
#include "Processes.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "ShellLink.h"
#include "Text.h"
#include "UserFolders.h"
#include "f_Debuglog.h"

#include <stdexcept>

namespace velmora {

namespace {

std::string ShellFolder(TShortcutLocation location) {
  EnsureShellFolders();
  auto key = RegistryKey::Open(RegRoot::CurrentUser, ShellFoldersKey, RegAccess::Read);
  if (!key) return {};
  return NormalizeSeparators(key->ReadString(location == TShortcutLocation::slDesktop ? "Desktop" : "Programs"));
}

// A folder below the program menu: relative, without a step up.
bool IsMenuSubFolder(const std::string& subFolder) {
  if (subFolder.front() == PathDelim) return false;
  for (size_t begin = 0; begin <= subFolder.size();) {
    size_t end = subFolder.find(PathDelim, begin);
    if (end == std::string::npos) end = subFolder.size();
    if (subFolder.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

// `menu`, or its subfolder `sub`, created when missing. The subfolder comes from the install
// description: it never leads out of the menu.
std::string MenuFolder(const std::string& menu, const std::string& sub) {
  std::string folder = IncludeTrailingPathDelimiter(menu) + sub;
  if ((!sub.empty() && !IsMenuSubFolder(sub)) || !ForceDirectoriesWithin(menu, folder))
    throw std::runtime_error("Cannot create folder \"" + folder + "\"");
  return folder;
}

// The class of the windows the target brings up. The client launcher shows none of its own: it
// starts the shell beside it, whose windows the desktop then sees.
std::string WindowClassOf(const std::string& target) {
  constexpr const char* kShell = "Hostela";
  if (SameText(ProgramBaseName(target), "ZephEvenue") &&
      FileExists(ExtractFilePath(target) + ProgramFileName(std::string(kShell) + ".exe")))
    return kShell;
  return {};
}

}  // namespace

void CreateShortcut(const std::string& target, const std::string& subFolder,
                    const std::string& description, const std::string& icon,
                    TShortcutLocation location, const std::string& name,
                    const std::string& arguments) {
  std::string folder = ShellFolder(location);
  if (folder.empty()) return;
  // The desktop's launcher lies beside a desktop link, and in the desktop's own program menu for
  // a program-menu link.
  std::string entryFolder = folder;
  if (location == TShortcutLocation::slProgramMenu) {
    std::string sub = NormalizeSeparators(subFolder);
    folder = MenuFolder(folder, sub);
    entryFolder = MenuFolder(UserApplicationsDir(), sub);
  }
  std::string title = name.empty() ? ChangeFileExt(ExtractFileName(target), "") : name;
  std::string fileName = name.empty() ? title + ".Lnk" : name + ".lnk";

  ShellLink link;
  link.path = target;
  link.arguments = arguments;
  link.description = description;
  link.workingDirectory = ExtractFilePath(target);
  link.iconLocation = icon;
  link.iconIndex = 0;
  // As with the system's link object, a failed save is not reported.
  SaveShellLink(link, folder, fileName);
  SaveDesktopEntry(link, entryFolder, title, WindowClassOf(target));
}

bool TShortcutProduct::CreateDesktopShortcut(const std::string& title, const std::string& target,
                                             const std::string& arguments, const std::string& icon) {
  try {
    CreateShortcut(target, "", "", icon, TShortcutLocation::slDesktop, title, arguments);
    return true;
  } catch (const std::exception& e) {
    debugWriteToLog("创建桌面快捷方式" + title + ":" + target + "失败. " + e.what());
    return false;
  }
}

bool TShortcutProduct::CreateProgramShortcut(const std::string& title, const std::string& programDir,
                                             const std::string& arguments, const std::string& icon,
                                             const std::string& target) {
  try {
    CreateShortcut(target, programDir, "", icon, TShortcutLocation::slProgramMenu, title, arguments);
    return true;
  } catch (const std::exception& e) {
    debugWriteToLog("创建开始菜单快捷方式" + programDir + "->" + title + ":" + target + "失败. " + e.what());
    return false;
  }
}

}  // namespace velmora
