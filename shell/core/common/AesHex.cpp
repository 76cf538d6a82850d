/*
 * Encrypts and decrypts text with AES in ECB mode and returns or accepts hex. AesEncryptHex
 * encrypts the whole 16-byte blocks, then one padded last block (zero fill or PKCS #7), and the
 * length-prefix mode puts an 8-byte little-endian length in front. AesDecryptHex reverses this and
 * either strips the padding or cuts the text to the stored length. Both go through TAesBlocks,
 * which reinitialises a single thread-local OpenSSL context, so each instance must finish its Run
 * calls before another is made on that thread.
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
  // Static initialization is thread-safe, and the fetched ciphers are kept for the life of the
  // process.
  static const std::array<EVP_CIPHER*, 3> ciphers = {
      EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)};
  // Any key size other than 128, 192 or 256 throws ECipherError.
  const EVP_CIPHER* cipher = nullptr;
  if (keyBits == 128) cipher = ciphers[0];
  if (keyBits == 192) cipher = ciphers[1];
  if (keyBits == 256) cipher = ciphers[2];
  if (!cipher) throw ECipherError("Invalid AES key size " + std::to_string(keyBits));
  return cipher;
}

// AES-ECB without OpenSSL's own padding, on a context the thread keeps (making one per call
// costs as much as a kilobyte of cipher).
class TAesBlocks {
public:
  TAesBlocks(std::string_view keyText, int keyBits, bool encrypt) : FEncrypt(encrypt) {
    static thread_local std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const EVP_CIPHER* cipher = AesEcb(keyBits);
    // The key text is cut or zero-filled to keyBits/8 bytes. For example, a 5-character text with
    // 128 bits gives those 5 bytes followed by 11 zeros.
    std::array<unsigned char, 32> key{};
    for (size_t i = 0; i < static_cast<size_t>(keyBits / 8) && i < keyText.size(); ++i)
      key[i] = static_cast<unsigned char>(keyText[i]);
    FContext = context.get();
    // Reinitialising the kept context with the new key and direction replaces whatever this
    // thread's previous use set. Padding is off because the callers pad the data themselves.
    if (!FContext ||
        EVP_CipherInit_ex2(FContext, cipher, key.data(), nullptr, encrypt, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(FContext, 0) != 1)
      Fail();
  }
  // `size` is whole blocks.
  void Run(const char* in, size_t size, char* out) {
    int n = 0;
    // With padding off and whole blocks, OpenSSL writes exactly `size` bytes, so no final step is
    // needed. An empty run is skipped.
    if (size > 0 && EVP_CipherUpdate(FContext, reinterpret_cast<unsigned char*>(out), &n,
                                     reinterpret_cast<const unsigned char*>(in),
                                     static_cast<int>(size)) != 1)
      Fail();
  }

private:
  [[noreturn]] void Fail() const {
    throw ECipherError(FEncrypt ? "AES encryption failed" : "AES decryption failed");
  }
  EVP_CIPHER_CTX* FContext = nullptr;
  bool FEncrypt;
};

std::string LengthPrefix(std::uint64_t length) {
  std::string prefix(kPrefix, '\0');
  // The length is stored little-endian, so a length of 20 gives the bytes 14 00 00 00 00 00 00 00
  // (hex).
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
  TAesBlocks aes(key, keyBits, true);
  // For example, 20 bytes give whole = 16 and rest = 4.
  const size_t whole = plain.size() / kBlock * kBlock;
  const size_t rest = plain.size() - whole;
  // PKCS #7 adds a block for any non-empty input, even one made of whole blocks. The other modes
  // add one only for a partial remainder.
  const bool lastBlock = padding == apPKCS7 ? !plain.empty() : rest > 0;
  const size_t prefix = padding == apLengthPrefix ? kPrefix : 0;

  // With 20 bytes, PKCS #7 gives 32 bytes of cipher and the length-prefix mode gives 8 + 16 + 16 =
  // 40.
  std::string cipher(prefix + whole + (lastBlock ? kBlock : 0), '\0');
  if (prefix) cipher.replace(0, kPrefix, LengthPrefix(plain.size()));
  aes.Run(plain.data(), whole, cipher.data() + prefix);
  if (lastBlock) {
    // Zero fill, or PKCS #7's count of added bytes (a whole block of 16 when nothing remained).
    const char fill = padding == apPKCS7 ? static_cast<char>(kBlock - rest) : '\0';
    std::array<char, kBlock> block;
    block.fill(fill);
    // The remaining tail (4 bytes when the input is 20 bytes) overwrites the start of the fill,
    // leaving 12 fill bytes.
    plain.copy(block.data(), rest, whole);
    aes.Run(block.data(), kBlock, cipher.data() + prefix + whole);
  }
  return BytesToHex(cipher);
}

std::string AesDecryptHex(std::string_view hex, std::string_view key, TAesPadding padding,
                          int keyBits) {
  const std::string bytes = HexToBytes(hex);
  const size_t skip = padding == apLengthPrefix ? kPrefix : 0;
  // After the prefix, the cipher must be whole blocks. An empty remainder is accepted and decrypts
  // to empty.
  if (bytes.size() < skip || (bytes.size() - skip) % kBlock != 0)
    throw ECipherError("Invalid buffer size for decryption");
  std::string plain(bytes.size() - skip, '\0');
  TAesBlocks(key, keyBits, false).Run(bytes.data() + skip, plain.size(), plain.data());

  if (padding == apLengthPrefix) {
    const std::int64_t length = ReadLengthPrefix(bytes);
    // A stored length larger than the decrypted bytes, or one that reads as negative, yields empty
    // text rather than an error.
    if (length < 0 || static_cast<std::uint64_t>(length) > plain.size()) return "";
    plain.resize(static_cast<size_t>(length));
    return plain;
  }
  // Padding is removed only when the last byte is between 1 and 16 and the last that-many bytes
  // all equal it. Otherwise, including zero fill, the text is returned whole with any trailing
  // zeros.
  if (!plain.empty()) {
    const auto fill = static_cast<unsigned char>(plain.back());
    if (fill >= 1 && fill <= kBlock &&
        plain.find_first_not_of(static_cast<char>(fill), plain.size() - fill) == std::string::npos)
      plain.resize(plain.size() - fill);
  }
  return plain;
}

}  // namespace velmora::shell
