#pragma once
// Texts made safe for URLs: percent escapes, the signature's encoding and encrypted parameters.
#include <string>
#include <string_view>

namespace velmora::shell {

// Letters, digits, "-", "." and "_" stay; a blank becomes "%20"; every other byte "%XX".
std::string PercentEncode(std::string_view text);

// DES-ECB (PKCS #5) of the bytes with the key, in Base64, percent-encoded: only letters,
// digits, "-", ".", "_" and escapes.
std::string UrlEncrypt(std::string_view plain, std::string_view key);

class THttpUtils {
public:
  // The signature's encoding of a UTF-8 text: letters, digits, "-", ".", "_" and "~" stay,
  // every other byte becomes "%XX" (upper case), so "!$'()@" are escaped as the signing service
  // escapes them.
  static std::string HTTPEncode(std::string_view text);
};

}  // namespace velmora::shell
