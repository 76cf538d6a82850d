/*
 * Checks byte by byte. Bytes above 0x7F pass, so UTF-8 names with non-ASCII letters are accepted.
 */
#include "ObjectNames.h"

namespace velmora::shell {

bool IsPlainObjectName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

}  // namespace velmora::shell
