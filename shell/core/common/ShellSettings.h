#pragma once
// The shell's deployment settings that have no built-in value (server hosts, the maker's public
// key): the environment variable when set, else the key of Hostela.ini in the program folder.
#include <string>

namespace velmora::shell {

std::string ShellSetting(const std::string& programDir, const char* environment, const char* section,
                         const char* key);

}  // namespace velmora::shell
