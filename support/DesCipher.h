#pragma once
// Single DES in ECB mode with PKCS #5 padding, and standard Base64, from OpenSSL: the tax
// service's credentials and the shell's URL parameters use them.
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

class ECipherError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The key is the key text's first 8 bytes, filled up with zero bytes when shorter.
std::string DesEncryptEcb(std::string_view plain, std::string_view key);
// Throws ECipherError when the data is not a whole number of blocks or its padding is wrong.
std::string DesDecryptEcb(std::string_view cipher, std::string_view key);

std::string Base64Encode(std::string_view bytes);
// Throws ECipherError on text that is not padded standard Base64.
std::string Base64Decode(std::string_view text);

}  // namespace velmora
