/*
 * Checks an Ed25519 signature by wrapping the raw public key in an EVP key and running a one-shot
 * verify. Every failure, including a malformed key, returns false rather than throwing.
 */
#include "Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace velmora {

bool VerifyEd25519(std::string_view publicKey, std::string_view data, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                  publicKey.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest arguments are null and verification must use
  // the one-shot EVP_DigestVerify.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace velmora
