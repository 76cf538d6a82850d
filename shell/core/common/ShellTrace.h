#pragma once
// Where the start-up units write their trace lines: the shell's trace log, which the program
// hands in (tests keep the lines).
#include <functional>
#include <string>

namespace velmora::shell {

using TTraceLine = std::function<void(const std::string& line)>;

}  // namespace velmora::shell
