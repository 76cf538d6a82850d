#pragma once
// The install folder as the uninstall program sees it: the folder it runs from, and whether a
// path other programs recorded lies inside it.
#include <string>

namespace velmora {

// `path` (a file or folder, either separator, links resolved as far as it exists) is `folder`
// or lies below it. `folder` is a resolved path with a trailing separator.
bool LiesWithin(const std::string& path, const std::string& folder);

// Both paths name the same file (links resolved as far as they exist); never for a relative path.
bool SamePath(const std::string& a, const std::string& b);

// The program file of a command line as the registry's Run and uninstall values hold it: the
// quoted first part, or the whole text when it starts without a quote.
std::string ProgramOfCommand(const std::string& command);

}  // namespace velmora
