#pragma once
// Names that configuration hands to the system's name spaces (mutexes, registered messages,
// registry keys).
#include <string_view>

namespace velmora::shell {

// A name that stays one name: not empty, no path or key separator ("\", "/", ":"), no control
// character. Configuration must not be able to point the shell at another key or file.
bool IsPlainObjectName(std::string_view name);

}  // namespace velmora::shell
