#pragma once
// The current user's standard folders, as the desktop names them. Paths end with a separator.
#include <string>

namespace velmora {

// $XDG_DATA_HOME, else ~/.local/share.
std::string UserDataDir();

// The desktop's program menu, where the user's launchers live: UserDataDir() + "applications/".
std::string UserApplicationsDir();

// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigDir();

// The download folder as `xdg-user-dir DOWNLOAD` tells it: $XDG_DOWNLOAD_DIR, else the entry in
// $XDG_CONFIG_HOME/user-dirs.dirs, else the home folder. Not created here.
std::string UserDownloadDir();

// The desktop folder: $XDG_DESKTOP_DIR, else the entry in $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Desktop. Not created here.
std::string UserDesktopDir();

}  // namespace velmora
