#pragma once
// The version texts a program or library file carries ("FileVersion", ...). Here they are a
// resource of the file's appended resource table (Resources.h): type "VERSION", name "1", UTF-8
// lines "Key=Value".
#include <map>
#include <string>
#include <string_view>

namespace velmora {

// The value of `key` (compared without regard to case); "" when the file has no such text or
// cannot be read.
std::string FileVersionText(const std::string& file, std::string_view key = "FileVersion");

// Gives the file these version texts, keeping its other resources. Throws ResourceError when the
// file cannot be read or written.
void WriteFileVersion(const std::string& file, const std::map<std::string, std::string>& values);

}  // namespace velmora
