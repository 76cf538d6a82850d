#pragma once
#include <string>
#include <string_view>

namespace velmora::shell {

// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
std::string Sha1Hex(std::string_view text);

}  // namespace velmora::shell
