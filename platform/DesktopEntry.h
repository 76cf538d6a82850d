#pragma once
// The desktop cannot start the system's links (.lnk); a freedesktop desktop entry (.desktop)
// beside each one starts the same program with the same arguments, working folder, icon and
// title. Texts are UTF-8.
#include "ShellLink.h"

#include <string>

namespace velmora {

// The entry's text: the link's target and arguments (a Windows command line, split by the C
// run-time rules) as its command, its working folder and icon file, `title` as its name, and the
// target's file name without extension as the window class its windows carry.
std::string EncodeDesktopEntry(const ShellLink& link, const std::string& title);

// Saves the entry as `folder` + `title` + ".desktop", executable (desktops start only such
// launchers from the desktop folder), replacing one of that name. False when it cannot be
// written, when the link has no target, or when `title` is not a plain file name.
bool SaveDesktopEntry(const ShellLink& link, const std::string& folder, const std::string& title);

// The working folder ("Path") that the entry in `file` names, escapes undone; empty when the file
// cannot be read or names none.
std::string DesktopEntryWorkingFolder(const std::string& file);

}  // namespace velmora
