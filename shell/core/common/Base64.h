#pragma once
#include <string>
#include <string_view>

namespace velmora::shell {

// Standard Base64 with "=" padding and no line breaks.
class TBase64 {
public:
  // 0 on success.
  int EncodeData(std::string_view input, std::string& output) const;
};

}  // namespace velmora::shell
