#include "ShellSettings.h"

#include <cstdlib>

#include "Paths.h"
#include "ProfileFile.h"

namespace velmora::shell {

std::string ShellSetting(const std::string& programDir, const char* environment, const char* section,
                         const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return value;
  return ProfileFile(IncludeTrailingPathDelimiter(programDir) + "Hostela.ini").ReadString(section, key);
}

}  // namespace velmora::shell
