/*
 * Delegates to Base64Encode; the result is always 0.
 */
#include "Base64.h"

#include "DesCipher.h"

namespace velmora::shell {

int TBase64::EncodeData(std::string_view input, std::string& output) const {
  output = Base64Encode(input);
  return 0;
}

}  // namespace velmora::shell
