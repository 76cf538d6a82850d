#pragma once
// SHA-256 digests as lower-case hexadecimal text.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string Sha256Hex(std::string_view bytes);
// The digest of a file's content, read in blocks; nothing when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

}  // namespace velmora
