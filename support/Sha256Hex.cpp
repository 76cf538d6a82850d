/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, of bytes in memory in one call or of a
 * file streamed in 64 KiB blocks, and turns them into lower-case hex.
 */
#include "Sha256Hex.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace velmora {

namespace {

std::string Hex(const unsigned char* digest, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    // Each byte gives two digits, high nibble first: 0x3F becomes "3f".
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return Hex(digest, size);
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // A file that cannot be opened, or a context that cannot be made or started, yields nothing.
  if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char block[1 << 16];
  for (size_t n; (n = std::fread(block, 1, sizeof(block), file.get())) > 0;)
    EVP_DigestUpdate(context.get(), block, n);
  // fread returns 0 at both end of file and error, so a failed read is told apart here.
  if (std::ferror(file.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return Hex(digest, size);
}

}  // namespace velmora
