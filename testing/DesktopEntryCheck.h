#pragma once
// What desktop-file-validate (desktop-file-utils) says about a desktop entry.
#include <string>

namespace velmora::testing {

// Empty when the entry is valid; otherwise the validator's complaints.
std::string DesktopFileProblems(const std::string& entryFile);

}  // namespace velmora::testing
