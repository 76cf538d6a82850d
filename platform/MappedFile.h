#pragma once
// A whole file mapped read-only for as long as the object lives.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

class MappedFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class MappedFile {
public:
  // Throws MappedFileError when the file cannot be opened or mapped.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::string_view Bytes() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora
