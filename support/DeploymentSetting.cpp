/*
 * Resolves one deployment value: a non-empty environment variable wins; otherwise the key is read
 * from a ProfileFile opened on the INI file at every call.
 */
#include "DeploymentSetting.h"

#include <cstdlib>

#include "ProfileFile.h"

namespace velmora {

std::string DeploymentSetting(const std::string& iniFile, const char* environment, const char* section,
                              const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return value;
  return ProfileFile(iniFile).ReadString(section, key);
}

}  // namespace velmora
