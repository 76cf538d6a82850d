/*
 * Wraps OpenSSL for single DES in ECB mode and for Base64. A private library context, built on
 * first use and kept for the life of the process, supplies the DES cipher. RunDes handles both
 * directions; the two public DES functions only choose the direction. The Base64 pair uses
 * OpenSSL's block encoder and decoder, sizing the buffer beforehand and trimming the result
 * afterwards.
 */
#include "DesCipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>

namespace velmora {

namespace {

// Takes the earliest queued OpenSSL error and empties the queue, so a later message never reports
// a stale error. With nothing queued, only `what` is returned.
std::string OpenSslError(const char* what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof(buf));
  return std::string(what) + ": " + buf;
}

// Single DES lives in OpenSSL 3's legacy provider. It is loaded into a library context of our
// own so that the rest of the process keeps the default provider set.
class TLegacyContext {
public:
  // Any step may fail. des_ stays null when the context or the legacy provider is missing, and
  // that failure only shows when Des() is called.
  TLegacyContext() {
    ctx_ = OSSL_LIB_CTX_new();
    if (!ctx_) return;
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    if (legacy_) des_ = EVP_CIPHER_fetch(ctx_, "DES-ECB", nullptr);
  }
  // Frees in reverse order of creation; the null checks skip providers that never loaded.
  ~TLegacyContext() {
    EVP_CIPHER_free(des_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(ctx_);
  }
  TLegacyContext(const TLegacyContext&) = delete;
  TLegacyContext& operator=(const TLegacyContext&) = delete;

  const EVP_CIPHER* Des() const {
    if (!des_) throw ECipherError(OpenSslError("DES is not available"));
    return des_;
  }

private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* des_ = nullptr;
};

// A function-local static is built once on first use and kept until exit. When DES is unavailable,
// every call throws again.
const EVP_CIPHER* DesEcb() {
  static TLegacyContext context;
  return context.Des();
}

std::string RunDes(std::string_view input, std::string_view keyText, bool encrypt) {
  // Key text "abc" becomes a, b, c and five zero bytes; key text longer than 8 bytes is cut at 8.
  std::array<unsigned char, 8> key{};
  for (size_t i = 0; i < key.size() && i < keyText.size(); ++i)
    key[i] = static_cast<unsigned char>(keyText[i]);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // ECB takes no IV, so it is null. Padding stays at OpenSSL's default, which is on.
  if (!ctx ||
      EVP_CipherInit_ex2(ctx.get(), DesEcb(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
    throw ECipherError(OpenSslError("DES initialisation failed"));

  // Padding adds at most one 8-byte block: 5 plain bytes encrypt to 8 bytes, and 8 plain bytes
  // encrypt to 16.
  std::string out(input.size() + 8, '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n, &tail) != 1)
    throw ECipherError(OpenSslError(encrypt ? "DES encryption failed" : "DES decryption failed"));
  // n + tail is the true output length; on decryption the padding has already been removed.
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

}  // namespace

std::string DesEncryptEcb(std::string_view plain, std::string_view key) {
  return RunDes(plain, key, true);
}

std::string DesDecryptEcb(std::string_view cipher, std::string_view key) {
  return RunDes(cipher, key, false);
}

std::string Base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a NUL. For 5 bytes
  // that is 8 characters and a 9th for the NUL, which the resize drops.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw ECipherError("invalid Base64 text");
  // n counts 3 bytes for every 4 characters, and the extra byte gives the decoder room.
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) throw ECipherError("invalid Base64 text");
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = 0;
  // Example: "QQ==" decodes with n = 3 and pad 2, leaving 1 byte. The length check above ensures
  // text[size - 2] exists.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace velmora
