#pragma once
// AES in ECB mode over texts, the cipher text written as hexadecimal digits.
#include <string>
#include <string_view>

namespace velmora::shell {

enum TAesPadding {
  // The plain length as 8 little-endian bytes in the clear, then zero-filled blocks.
  apLengthPrefix,
  // PKCS #7; an empty text gives no block at all.
  apPKCS7,
};

// The key is the key text's bytes in a zero-filled buffer of `keyBits` (128, 192 or 256) bits,
// cut at that size. Errors are ECipherError (DesCipher.h).
std::string AesEncryptHex(std::string_view plain, std::string_view key, TAesPadding padding,
                          int keyBits = 128);
// Raises on digits that are not hexadecimal and, after the prefix, on a size that is not whole
// blocks ("Invalid buffer size for decryption"). A length prefix outside the decrypted bytes
// (larger, or negative) gives an empty text: no true cipher text carries one. A PKCS #7 padding
// that is not valid is left on.
std::string AesDecryptHex(std::string_view hex, std::string_view key, TAesPadding padding,
                          int keyBits = 128);

}  // namespace velmora::shell
