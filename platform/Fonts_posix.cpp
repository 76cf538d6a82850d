/*
 * Finds, installs and lists the user's fonts. Font files are copied into fonts/ under the user's
 * data folder, fontconfig is asked for family names, and the external fc-cache tool refreshes
 * fontconfig's cache of that folder.
 */
#include "Fonts.h"

#include "Paths.h"
#include "UserFolders.h"

#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>

// The process environment, passed unchanged to the spawned tool.
extern char** environ;

namespace velmora {

std::string UserFontDir() { return UserDataDir() + "fonts/"; }

bool InstallUserFont(const std::string& fontFile) {
  std::string dir = UserFontDir();
  if (!ForceDirectories(dir)) return false;
  std::error_code ec;
  // The error_code overload reports failure instead of throwing; overwrite_existing replaces an
  // earlier copy of the same name.
  std::filesystem::copy_file(fontFile, dir + ExtractFileName(fontFile),
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

std::vector<std::string> ScreenFontNames() {
  // A configuration of its own each time: the process-wide one would miss fonts added later.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (!config) return {};
  // Each unique_ptr frees its fontconfig object on every return path, early ones included.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                       FcObjectSetDestroy);
  if (!pattern || !objects) return {};
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()), FcFontSetDestroy);
  // A std::set drops repeated families and sorts them, so two faces named "Sans" add it once.
  std::set<std::string> names;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // A pattern may hold several family values, its localized names among them; n walks them until
    // no more match.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
      names.emplace(reinterpret_cast<const char*>(family));
  }
  return {names.begin(), names.end()};
}

bool RefreshFontCache() {
  std::string dir = UserFontDir();
  char tool[] = "fc-cache";
  char* argv[] = {tool, dir.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for fc-cache.
  if (posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // Success needs a normal exit with status 0; a signal or a non-zero exit counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmora
