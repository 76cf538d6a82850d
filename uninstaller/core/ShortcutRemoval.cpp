/*
 * Removes the recorded desktop and program-menu links with their desktop entries, then the
 * program-menu subfolders they leave empty. RemoveShortcuts reads the desktop and program folders
 * from the shell-folder registry key and hands each recorded shortcut to RemoveOne. RemoveOne
 * checks the title, the subfolder and the entry's working folder, then removes the link and after
 * it the entry, reporting each outcome through the notes callback. Folder cleanup climbs from the
 * recorded subfolder toward its root and stops at the first folder that stays.
 */
#include "ShortcutRemoval.h"

#include "DesktopEntry.h"
#include "InstallFolder.h"
#include "Paths.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "UserFolders.h"

namespace velmora {

namespace {

// A missing key or value yields "", which RemoveOne treats as no root and skips. A folder that is
// found always ends in a delimiter, so names append directly.
std::string ShellFolderValue(const char* name) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, ShellFoldersKey, RegAccess::Read);
  const std::string folder = key ? NormalizeSeparators(key->ReadString(name)) : std::string();
  return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

// A program-menu subfolder as recorded: relative, no step up; "" for none.
bool SafeSubFolder(const std::string& sub) { return sub.empty() || !ContainedPath(sub).empty(); }

std::string Below(const std::string& sub, const std::string& name) {
  return sub.empty() ? name : IncludeTrailingPathDelimiter(sub) + name;
}

void RemoveOne(const std::string& linkRoot, const std::string& entryRoot, const std::string& sub,
               const std::string& title, const std::string& installDir, const TRemovalNotes& note) {
  const std::string link = Below(sub, title + ".lnk");
  const std::string entry = Below(sub, title + ".desktop");
  if (!IsPlainFileName(title) || !SafeSubFolder(sub)) {
    note({TRemovalNote::Refused, linkRoot + link, "名称不合法"});
    return;
  }
  // The entry is removed last, so a run cut short between the two still finds it here.
  const std::string entryFile = entryRoot + entry;
  // An entry whose working folder lies outside installDir starts something else, so both the link
  // and the entry are kept.
  if (FileExists(entryFile) && !LiesWithin(DesktopEntryWorkingFolder(entryFile), installDir)) {
    note({TRemovalNote::Refused, entryFile, "启动的不是本安装的程序"});
    return;
  }
  // The link goes first and the entry second. An empty root, meaning the shell folder is unknown,
  // skips that file.
  for (const auto& [root, relative] : {std::pair{linkRoot, link}, std::pair{entryRoot, entry}}) {
    if (root.empty()) continue;
    NoteRemoval(note, RemoveFileWithin(root, relative), root + relative);
  }
}

// The subfolder and its parents below `root`, as far as they are empty.
void RemoveEmptyFolders(const std::string& root, std::string sub) {
  while (!root.empty() && !sub.empty()) {
    const RemovalResult r = RemoveFolderWithin(root, sub, false);
    if (r != RemovalResult::Removed && r != RemovalResult::Absent) return;
    // Steps to the parent: for "A/B" the next pass tries "A", and then "" ends the loop. A folder
    // that is not empty or cannot be removed stops the climb.
    sub = ExcludeTrailingPathDelimiter(ExtractFilePath(ExcludeTrailingPathDelimiter(sub)));
  }
}

}  // namespace

void RemoveShortcuts(const TUninstallCfg& record, const std::string& installDir, const TRemovalNotes& note) {
  const std::string desktop = ShellFolderValue("Desktop");
  const std::string programs = ShellFolderValue("Programs");
  const std::string applications = UserApplicationsDir();
  for (const TUninstalledShortcutInfo& s : record.desktopShortcuts)
    RemoveOne(desktop, desktop, "", s.title, installDir, note);
  for (const TUninstalledShortcutInfo& s : record.programShortcuts) {
    const std::string sub = NormalizeSeparators(s.programDir);
    RemoveOne(programs, applications, sub, s.title, installDir, note);
    // An unsafe subfolder was already refused in RemoveOne, and its folders are left alone here
    // too.
    if (SafeSubFolder(sub)) {
      RemoveEmptyFolders(programs, sub);
      RemoveEmptyFolders(applications, sub);
    }
  }
}

}  // namespace velmora
