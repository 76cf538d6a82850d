#pragma once
// Plain files read and written through a handle, for readers that stream data (archives).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

namespace velmora {

// Opened for reading while others may read and write it; throws std::runtime_error
// ("Cannot open file "<path>". <reason>").
class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  int64_t Read(void* data, size_t size);            // bytes read, -1 on error
  int64_t Seek(int64_t offset, uint32_t origin);    // origin 0 start, 1 current, 2 end; -1 on error

private:
  int fd_;
};

// A file created (or truncated) for writing. A link standing at the path is not followed.
class OutputFile {
public:
  static OutputFile Create(const std::string& path);  // throws "Cannot create file "<path>". <reason>"
  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  bool WriteAll(const void* data, size_t size);
  // Sets the modification time, after the last write (which would set it again); false when the
  // system refuses.
  bool SetModificationTime(std::time_t time);
  // Closes the file; a non-zero Unix mode from elsewhere (an archive's) is applied first as
  // ForeignFileMode (FileModes.h) shapes it: never group or world write, within the umask.
  void Close(uint32_t unixMode = 0);

private:
  friend class TargetFolder;
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_;
};

// A file written in place, as a download fills it: kept when it exists, positioned, and flushed
// down to the disk so that a byte counted as written survives a crash. A link standing at the path
// is refused, never followed. Failures come back as std::error_code with the system's text.
class WritableFile {
public:
  enum class OpenMode {
    CreateNew,     // created, or emptied when it exists
    OpenOrCreate,  // kept as it is, created when missing
  };

  WritableFile() = default;
  ~WritableFile() { Close(); }
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  bool Open(const std::string& path, OpenMode mode, std::error_code& ec);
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
