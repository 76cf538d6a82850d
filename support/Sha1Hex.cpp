/*
 * Hashes the bytes in one call of OpenSSL's SHA1 into a 20-byte digest, then turns that digest
 * into hexadecimal text through BytesToHex.
 */
#include "Sha1Hex.h"

#include <openssl/sha.h>

#include "HexText.h"

namespace velmora::shell {

std::string Sha1Hex(std::string_view text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

}  // namespace velmora::shell
