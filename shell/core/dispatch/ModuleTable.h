#pragma once
// The extension modules' table: the loader fills it, the registry reads which library a
// namespace names from it.
#include <string>

#include "StrOrderList.h"

namespace velmora::shell {

TStrOrderList& ModuleTable();
// The library of the module recorded under that name, or "".
std::string ModuleLibraryPath(const std::string& name);

}  // namespace velmora::shell
