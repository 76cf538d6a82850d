#pragma once
// The description of a signed request that pages hand to the signing action.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

struct TParam {
  std::string key;
  std::string value;
};

struct TRequestDTO {
  std::vector<TParam> params;
  std::string body;
  std::string timeStamp;  // used instead of the current time when not empty
  std::int32_t isUtf8 = 0;

  // Members named like the fields; absent ones keep their defaults. EInvalidObject ("Invalid
  // object") for text that is not a JSON object or a member of the wrong kind.
  static TRequestDTO FromJson(std::string_view json);
};

class EInvalidObject : public std::runtime_error {
public:
  EInvalidObject() : std::runtime_error("Invalid object") {}
};

}  // namespace velmora::shell
