#pragma once
// A deployment value without a built-in default (a service's address, a key): the environment
// variable when it is set and not empty, else the key of the program's INI file.
#include <string>

namespace velmora {

std::string DeploymentSetting(const std::string& iniFile, const char* environment, const char* section,
                              const char* key);

}  // namespace velmora
