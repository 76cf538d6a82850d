/*
 * Holds a zeroed byte vector and a pointer variable into it that a library may redirect. Put and
 * Clear reset that pointer to the buffer.
 */
#include "LibraryBuffer.h"

#include <algorithm>
#include <cstring>

#include "Text.h"

namespace velmora::shell {

bool TLibraryBuffer::Put(std::string_view text) {
  const std::string ansi = Utf8ToAnsi(text, Unconvertible::Replace);
  // The >= keeps one zero byte after the text: a 10-byte buffer takes at most 9.
  if (ansi.size() >= bytes_.size()) return false;
  Clear();
  std::copy(ansi.begin(), ansi.end(), bytes_.begin());
  return true;
}

void TLibraryBuffer::Clear() {
  std::fill(bytes_.begin(), bytes_.end(), '\0');
  pointer_ = bytes_.data();
}

std::string TLibraryBuffer::Answer() const {
  if (pointer_ == nullptr) return {};
  // strnlen stops after Size() bytes even without a terminator.
  return AnsiToUtf8(std::string_view(pointer_, strnlen(pointer_, bytes_.size())), Unconvertible::Replace);
}

}  // namespace velmora::shell
