/*
 * Hashes with OpenSSL's one-shot EVP_Digest and MD5, then writes the 16-byte digest as
 * hexadecimal.
 */
#include "Md5Hex.h"

#include <openssl/evp.h>

#include "HexText.h"
#include "Text.h"

namespace velmora::shell {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  // LowerAscii fixes the digit case whatever BytesToHex produces.
  return LowerAscii(BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size)));
}

}  // namespace velmora::shell
