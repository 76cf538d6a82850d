#pragma once
#include <string>
#include <string_view>

namespace velmora {

// True when `signature` (64 bytes) is the Ed25519 signature (RFC 8032) of `data` under the raw
// 32-byte public key.
bool VerifyEd25519(std::string_view publicKey, std::string_view data, std::string_view signature);

}  // namespace velmora
