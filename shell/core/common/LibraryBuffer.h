#pragma once
// The text buffers the shell hands to the maker's closed libraries: zeroed, of a size the shell
// chooses, and read back only within that size, whatever the library wrote or failed to end.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

class TLibraryBuffer {
public:
  explicit TLibraryBuffer(size_t size) : bytes_(size, '\0'), pointer_(bytes_.data()) {}
  TLibraryBuffer(const TLibraryBuffer&) = delete;
  TLibraryBuffer& operator=(const TLibraryBuffer&) = delete;

  // Puts UTF-8 text in as zero-terminated ANSI; false (buffer unchanged) when it does not fit.
  bool Put(std::string_view text);
  void Clear();

  char* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  // The variable that points to the buffer, for exports that take its address; a library may
  // point it elsewhere.
  char** Pointer() { return &pointer_; }

  // The zero-terminated ANSI text where the variable points now, at most Size() bytes, as UTF-8.
  std::string Answer() const;

private:
  std::vector<char> bytes_;
  char* pointer_;
};

}  // namespace velmora::shell
