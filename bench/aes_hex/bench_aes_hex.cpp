// The text encryption the pages call (AesEncryptHex, length-prefix mode, 128-bit key) against
// the same AES-128-ECB done straight on OpenSSL's library, with OpenSSL's own hexadecimal
// writer, in one process: the ratio shows what the helper adds of its own.
//
//   bench_aes_hex [CALLS [BYTES]]      default 10000 calls of 1024 bytes; goal: ratio <= 1.2
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AesHex.h"

using Clock = std::chrono::steady_clock;

namespace {

// One page call's worth of work done directly: a fresh context, the blocks, the digits.
std::string OpensslEncryptHex(const EVP_CIPHER* cipher, const unsigned char* key,
                              const std::string& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  std::string hex(out.size() * 2 + 1, '\0');
  size_t written = 0;
  OPENSSL_buf2hexstr_ex(hex.data(), hex.size(), &written,
                        reinterpret_cast<const unsigned char*>(out.data()), out.size(), '\0');
  hex.resize(written ? written - 1 : 0);
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const size_t bytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 1024;
  const std::string key = "qa##!*mvrk816";
  std::string plain(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) plain[i] = static_cast<char>('a' + i % 26);
  plain.resize((bytes + 15) / 16 * 16, '\0');  // whole blocks, as the helper pads them
  unsigned char rawKey[16] = {};
  key.copy(reinterpret_cast<char*>(rawKey), sizeof rawKey);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);

  // Same bytes out of both, and a warm-up.
  const std::string ours = velmora::shell::AesEncryptHex(plain, key, velmora::shell::apLengthPrefix);
  if (ours.substr(16) != OpensslEncryptHex(cipher, rawKey, plain)) {
    std::fprintf(stderr, "the two disagree\n");
    return 1;
  }

  size_t sink = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i)
    sink += velmora::shell::AesEncryptHex(plain, key, velmora::shell::apLengthPrefix).size();
  const auto t1 = Clock::now();
  for (int i = 0; i < calls; ++i) sink += OpensslEncryptHex(cipher, rawKey, plain).size();
  const auto t2 = Clock::now();
  EVP_CIPHER_free(cipher);

  const double helper = std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
  const double openssl = std::chrono::duration<double, std::micro>(t2 - t1).count() / calls;
  std::printf("%d calls of %zu bytes (%zu)\n", calls, bytes, sink);
  std::printf("AesEncryptHex        %8.3f us/call\n", helper);
  std::printf("OpenSSL EVP + hex    %8.3f us/call\n", openssl);
  std::printf("ratio                %8.2fx (goal <= 1.2x)\n", helper / openssl);
  return 0;
}
