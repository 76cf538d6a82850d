#pragma once
// What lnkinfo (liblnk-utils) reads back from a shell link: its fields by label ("Local path",
// "Working directory", "Command line arguments", "Icon location", "Icon index", ...), and each
// flag line ("Contains a description string") with an empty value.
#include <map>
#include <string>

namespace velmora::testing {

std::map<std::string, std::string> LnkInfoFields(const std::string& linkFile);

}  // namespace velmora::testing
