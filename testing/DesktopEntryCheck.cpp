/*
 * Runs desktop-file-validate on an entry file and returns its output, or its exit status when
 * failing silently.
 */
#include "DesktopEntryCheck.h"

#include "Sandbox.h"

namespace velmora::testing {

std::string DesktopFileProblems(const std::string& entryFile) {
  std::string out;
  int status = RunProgram("/usr/bin/desktop-file-validate", {entryFile}, &out);
  if (status != 0 && out.empty()) out = "desktop-file-validate ended with " + std::to_string(status);
  return out;
}

}  // namespace velmora::testing
