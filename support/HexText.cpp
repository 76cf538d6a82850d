/*
 * Converts between bytes and upper-case hexadecimal text. Encoding uses a 512-character table of
 * digit pairs built on first use; decoding uses DigitValue. Malformed text raises the DES module's
 * ECipherError.
 */
#include "HexText.h"

#include "DesCipher.h"

#include <array>
#include <cstring>

namespace velmora::shell {

namespace {

// Returns -1 for any character outside 0-9, A-F and a-f.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string BytesToHex(std::string_view bytes) {
  // Both digits of every byte at once: the page's texts are kilobytes long.
  static const std::array<char, 512> kPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t byte = 0; byte < 256; ++byte) {
      pairs[2 * byte] = kDigits[byte >> 4];
      pairs[2 * byte + 1] = kDigits[byte & 15];
    }
    return pairs;
  }();
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    std::memcpy(&out[2 * i], &kPairs[2 * static_cast<unsigned char>(bytes[i])], 2);
  return out;
}

std::string HexToBytes(std::string_view hex) {
  // An odd length reports the trailing lone digit in the error: "4F3" reports '3'.
  if (hex.size() % 2 != 0) throw ECipherError("'" + std::string(hex.substr(hex.size() - 1)) + "' is not a valid hexadecimal pair");
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = DigitValue(hex[2 * i]);
    const int low = DigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0)
      throw ECipherError("'" + std::string(hex.substr(2 * i, 2)) + "' is not a valid hexadecimal pair");
    out[i] = static_cast<char>(high << 4 | low);
  }
  return out;
}

}  // namespace velmora::shell
