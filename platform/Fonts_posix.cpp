#include "Fonts.h"

#include "Paths.h"
#include "UserFolders.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace velmora {

std::string UserFontDir() { return UserDataDir() + "fonts/"; }

bool InstallUserFont(const std::string& fontFile) {
  std::string dir = UserFontDir();
  if (!ForceDirectories(dir)) return false;
  std::error_code ec;
  std::filesystem::copy_file(fontFile, dir + ExtractFileName(fontFile),
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

bool RefreshFontCache() {
  std::string dir = UserFontDir();
  char tool[] = "fc-cache";
  char* argv[] = {tool, dir.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmora
