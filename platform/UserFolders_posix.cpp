/*
 * Resolves the user's standard folders, always ending the result with a separator. It looks first
 * at XDG environment variables, then at the user-dirs.dirs file in the config folder, then at
 * fixed fallbacks below the home folder.
 */
#include "UserFolders.h"

#include "Paths.h"

#include <cstdlib>
#include <fstream>

namespace velmora {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return (v && *v) ? std::string(v) : std::string();
}

std::string HomeDir() {
  std::string home = Env("HOME");
  // Without $HOME every folder falls back below /tmp.
  return home.empty() ? std::string("/tmp") : home;
}

std::string ConfigDir() {
  std::string config = Env("XDG_CONFIG_HOME");
  return IncludeTrailingPathDelimiter(config.empty() ? HomeDir() + "/.config" : config);
}

// XDG_DESKTOP_DIR="$HOME/Schreibtisch" as xdg-user-dirs writes it: quoted, absolute or below $HOME.
std::string FromUserDirs(const std::string& name) {
  std::ifstream in(ConfigDir() + "user-dirs.dirs");
  const std::string key = name + "=";
  for (std::string line; std::getline(in, line);) {
    // A line must start with the key exactly; the first line with a usable value wins.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // substr(5) keeps the slash: "$HOME/Downloads" with HOME=/home/u gives /home/u/Downloads.
    if (value.compare(0, 6, "$HOME/") == 0) return HomeDir() + value.substr(5);
    // Other relative values are skipped; a missing file reads no lines and gives "".
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::string UserDataDir() {
  std::string data = Env("XDG_DATA_HOME");
  return IncludeTrailingPathDelimiter(data.empty() ? HomeDir() + "/.local/share" : data);
}

std::string UserApplicationsDir() { return UserDataDir() + "applications/"; }

std::string UserConfigDir() { return ConfigDir(); }

std::string UserDesktopDir() {
  std::string desktop = Env("XDG_DESKTOP_DIR");
  if (desktop.empty()) desktop = FromUserDirs("XDG_DESKTOP_DIR");
  if (desktop.empty()) desktop = HomeDir() + "/Desktop";
  return IncludeTrailingPathDelimiter(desktop);
}

std::string UserDownloadDir() {
  std::string downloads = Env("XDG_DOWNLOAD_DIR");
  if (downloads.empty()) downloads = FromUserDirs("XDG_DOWNLOAD_DIR");
  // Downloads fall back to the home folder itself, not to a folder below it.
  if (downloads.empty()) downloads = HomeDir();
  return IncludeTrailingPathDelimiter(downloads);
}

}  // namespace velmora
