/*
 * Looks up a deployment setting in Hostela.ini in the given program folder through
 * DeploymentSetting.
 */
#include "ShellSettings.h"

#include "DeploymentSetting.h"
#include "Paths.h"

namespace velmora::shell {

std::string ShellSetting(const std::string& programDir, const char* environment, const char* section,
                         const char* key) {
  // Adding the delimiter keeps a folder given without a trailing separator from merging into the
  // file name.
  return DeploymentSetting(IncludeTrailingPathDelimiter(programDir) + "Hostela.ini", environment, section, key);
}

}  // namespace velmora::shell
