#pragma once
// The desktop cannot start the system's links (.lnk); a freedesktop desktop entry (.desktop)
// beside each one starts the same program with the same arguments, working folder, icon and
// title. Texts are UTF-8.
#include "ShellLink.h"

#include <string>

namespace velmora {

// The entry's text: the link's target and arguments (a Windows command line, split by the C
// run-time rules) as its command, its working folder and icon file, `title` as its name, and as
// the class of the windows it brings up (StartupWMClass) `windowClass`, or when that is empty
// the target's file name without extension, the class our programs' windows carry.
std::string EncodeDesktopEntry(const ShellLink& link, const std::string& title, const std::string& windowClass = {});

// Saves the entry as `folder` + `title` + ".desktop", executable (desktops start only such
// launchers from the desktop folder), replacing one of that name. False when it cannot be
// written, when the link has no target, or when `title` is not a plain file name.
bool SaveDesktopEntry(const ShellLink& link, const std::string& folder, const std::string& title,
                      const std::string& windowClass = {});

// The working folder ("Path") that the entry in `file` names, escapes undone; empty when the file
// cannot be read or names none.
std::string DesktopEntryWorkingFolder(const std::string& file);

// The desktop's id (the path below the program menu, "-" for each separator, without
// ".desktop") of the entry in the user's program menu that starts a program in `programFolder`
// and names `windowClass` as its windows' class: the id a Wayland window must carry to be grouped
// under that entry. The first in the order of ids when there are several; empty when none.
std::string InstalledDesktopEntryId(const std::string& programFolder, const std::string& windowClass);

}  // namespace velmora
