#pragma once
#include <string>
#include <string_view>

namespace velmora::shell {

// Upper-case hexadecimal digits, two per byte.
std::string BytesToHex(std::string_view bytes);
// Two digits a byte, either case; ECipherError on a pair that is not hexadecimal or a lone digit.
std::string HexToBytes(std::string_view hex);

}  // namespace velmora::shell
