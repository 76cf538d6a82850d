#pragma once
#include <string_view>

namespace velmora {

// The debugger output channel of the system: here one line on standard error.
void OutputDebugString(std::string_view text);

}  // namespace velmora
