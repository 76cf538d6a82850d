#pragma once
// A file opened for writing as a download fills it: positioned, size-settable, and a flush that
// reaches the disk, so that a byte counted as written survives a crash of the process or machine.
// Failures come back as std::error_code with the system's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace velmora {

class TWritableFile {
public:
  enum class TOpenMode {
    CreateNew,     // created, or emptied when it exists
    OpenOrCreate,  // kept as it is, created when missing
  };

  TWritableFile() = default;
  ~TWritableFile() { Close(); }
  TWritableFile(const TWritableFile&) = delete;
  TWritableFile& operator=(const TWritableFile&) = delete;

  bool Open(const std::string& path, TOpenMode mode, std::error_code& ec);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Cuts or extends the file to `size` and places the write position there.
  bool SetSizeAndPosition(int64_t size, std::error_code& ec);
  // Writes the whole block unless an error stops it; answers the bytes written.
  size_t Write(const char* data, size_t size, std::error_code& ec);
  bool Flush(std::error_code& ec);
  int64_t Size(std::error_code& ec) const;

private:
  int fd_ = -1;
};

}  // namespace velmora
