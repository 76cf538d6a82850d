#pragma once
// Writes a plain ZIP archive, member by member: deflated (or stored when deflating does not pay),
// UTF-8 names flagged as such, no ZIP64.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class EZipWriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TZipWrite {
public:
  explicit TZipWrite(const std::string& fileName);
  ~TZipWrite();
  TZipWrite(const TZipWrite&) = delete;
  TZipWrite& operator=(const TZipWrite&) = delete;

  // `name` uses "/" between parts; `modified` becomes the member's DOS time; `mode` (permission
  // bits) is recorded the Unix way, so programs unpack executable.
  void AddData(const std::string& name, std::string_view data, std::time_t modified, uint32_t mode = 0644);
  // The file's bytes, modification time and permission bits.
  void AddFile(const std::string& name, const std::string& path);
  // Writes the central directory; the archive is complete only after this.
  void Close();

private:
  struct Entry {
    std::string name;
    uint16_t method, dosTime, dosDate;
    uint32_t crc, packedSize, unpackedSize, offset, mode;
  };
  static void PutHeader(std::string& s, const Entry& e);
  void Write(std::string_view bytes);

  std::string fileName_;
  std::FILE* file_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace velmora
