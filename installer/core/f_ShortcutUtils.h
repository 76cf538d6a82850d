#pragma once
// Shortcut files (.lnk) for the current user, on the desktop or in the program menu.
#include <string>

namespace velmora {

enum class TShortcutLocation { slDesktop, slProgramMenu };

// Writes the link `name`.lnk (the target's file name with ".Lnk" when `name` is empty) into the
// user's shell folder of `location`, for the program menu below `subFolder` (created when
// missing). Does nothing when the shell folder is not known. A link that cannot be saved, such as
// one whose name the file system refuses, is skipped silently; an error is raised when the folder
// cannot be found or made.
void CreateShortcut(const std::string& target, const std::string& subFolder,
                    const std::string& description, const std::string& icon,
                    TShortcutLocation location, const std::string& name,
                    const std::string& arguments);

class TShortcutProduct {
public:
  // True unless the link could not be made; failures are logged.
  bool CreateDesktopShortcut(const std::string& title, const std::string& target,
                             const std::string& arguments, const std::string& icon);
  bool CreateProgramShortcut(const std::string& title, const std::string& programDir,
                             const std::string& arguments, const std::string& icon,
                             const std::string& target);
};

}  // namespace velmora
