/*
 * Percent-encodes text byte by byte with upper-case hexadecimal digits, keeping only a chosen set
 * of ASCII characters. UrlEncrypt chains DES ECB encryption, Base64 and this encoding.
 */
#include "UrlEncoding.h"

#include "Base64.h"
#include "DesCipher.h"

namespace velmora::shell {

namespace {

bool IsAlphaNumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

template <class Keep>
std::string Escape(std::string_view text, Keep keep) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (keep(c)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    // High nibble, then low: byte 0x20 gives "%20".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  // Keeps only letters, digits and -._, so Base64's '+', '/' and '=' become %2B, %2F and %3D.
  return Escape(text, [](char c) { return IsAlphaNumeric(c) || c == '-' || c == '.' || c == '_'; });
}

std::string UrlEncrypt(std::string_view plain, std::string_view key) {
  std::string base64;
  TBase64().EncodeData(DesEncryptEcb(plain, key), base64);
  return PercentEncode(base64);
}

std::string THttpUtils::HTTPEncode(std::string_view text) {
  // Also keeps '~', the one difference from PercentEncode.
  return Escape(text, [](char c) {
    return IsAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace velmora::shell
