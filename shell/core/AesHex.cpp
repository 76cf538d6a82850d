/*
 * Encrypts text with AES-ECB into hexadecimal and back, in two layouts chosen by the padding
 * argument: PKCS#7 fill bytes, or zero fill behind an 8-byte little-endian length of the plain
 * text. Both paths pad to whole blocks themselves, so RunBlocks runs the cipher with OpenSSL's
 * padding off and needs no final call.
 */
#include "AesHex.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "DesCipher.h"
#include "HexText.h"

namespace velmora::shell {

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kPrefix = 8;

// Fetched once: an implicit fetch on every call would cost more than the cipher itself.
const EVP_CIPHER* AesEcb(int keyBits) {
  // Initialised once, also under concurrent first calls; any other key size throws.
  static const std::array<EVP_CIPHER*, 3> ciphers = {
      EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)};
  const EVP_CIPHER* cipher = nullptr;
  if (keyBits == 128) cipher = ciphers[0];
  if (keyBits == 192) cipher = ciphers[1];
  if (keyBits == 256) cipher = ciphers[2];
  if (!cipher) throw ECipherError("Invalid AES key size " + std::to_string(keyBits));
  return cipher;
}

// Whole blocks through AES-ECB without padding of OpenSSL's own.
std::string RunBlocks(std::string_view blocks, std::string_view keyText, int keyBits,
                      bool encrypt) {
  const EVP_CIPHER* cipher = AesEcb(keyBits);
  // With 128 bits a 20-byte key keeps its first 16 bytes; a 10-byte key is filled with 6 zero
  // bytes.
  std::array<unsigned char, 32> key{};
  for (size_t i = 0; i < static_cast<size_t>(keyBits / 8) && i < keyText.size(); ++i)
    key[i] = static_cast<unsigned char>(keyText[i]);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // Unpadded whole blocks come out as many bytes as went in.
  std::string out(blocks.size(), '\0');
  int n = 0;
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nullptr, encrypt, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(blocks.data()),
                       static_cast<int>(blocks.size())) != 1)
    throw ECipherError(encrypt ? "AES encryption failed" : "AES decryption failed");
  return out;
}

std::string LengthPrefix(std::uint64_t length) {
  std::string prefix(kPrefix, '\0');
  for (size_t i = 0; i < kPrefix; ++i) prefix[i] = static_cast<char>(length >> (8 * i) & 0xFF);
  return prefix;
}

std::int64_t ReadLengthPrefix(std::string_view bytes) {
  std::uint64_t length = 0;
  for (size_t i = 0; i < kPrefix; ++i)
    length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<std::int64_t>(length);
}

}  // namespace

std::string AesEncryptHex(std::string_view plain, std::string_view key, TAesPadding padding,
                          int keyBits) {
  std::string blocks(plain);
  if (padding == apPKCS7) {
    if (!plain.empty()) {
      // 20 bytes get 12 bytes of value 12, 16 bytes a whole block of 16s; an empty text gets no
      // fill at all.
      const size_t fill = kBlock - plain.size() % kBlock;
      blocks.append(fill, static_cast<char>(fill));
    }
    return BytesToHex(RunBlocks(blocks, key, keyBits, true));
  }
  // 20 bytes get 12 zeros and become 8 + 32 bytes, 80 hex digits; the prefix keeps the true
  // length.
  blocks.append((kBlock - plain.size() % kBlock) % kBlock, '\0');
  return BytesToHex(LengthPrefix(plain.size()) + RunBlocks(blocks, key, keyBits, true));
}

std::string AesDecryptHex(std::string_view hex, std::string_view key, TAesPadding padding,
                          int keyBits) {
  const std::string bytes = HexToBytes(hex);
  const size_t skip = padding == apLengthPrefix ? kPrefix : 0;
  // Also guarantees the 8 bytes ReadLengthPrefix reads.
  if (bytes.size() < skip || (bytes.size() - skip) % kBlock != 0)
    throw ECipherError("Invalid buffer size for decryption");
  std::string plain = RunBlocks(std::string_view(bytes).substr(skip), key, keyBits, false);

  if (padding == apLengthPrefix) {
    const std::int64_t length = ReadLengthPrefix(bytes);
    // A stored length beyond the decrypted bytes yields an empty text, not an error.
    if (length < 0 || static_cast<std::uint64_t>(length) > plain.size()) return "";
    plain.resize(static_cast<size_t>(length));
    return plain;
  }
  if (!plain.empty()) {
    const auto fill = static_cast<unsigned char>(plain.back());
    // Stripped only when the last byte is 1 to 16 and that many final bytes all equal it;
    // otherwise the bytes come back whole.
    if (fill >= 1 && fill <= kBlock &&
        plain.find_first_not_of(static_cast<char>(fill), plain.size() - fill) == std::string::npos)
      plain.resize(plain.size() - fill);
  }
  return plain;
}

}  // namespace velmora::shell
