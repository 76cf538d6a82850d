/*
 * Wraps POSIX descriptors for reading, for writing a new file whose archive mode is applied at
 * close, and for writing in place with durable flushes. Each object owns one descriptor, which
 * holds -1 after a move or a close. Writes loop over short counts and retry when a signal
 * interrupts them.
 */
#include "FileStream.h"

#include "FileModes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velmora {

ReadOnlyFile::ReadOnlyFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0)
    throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno));
}

ReadOnlyFile::~ReadOnlyFile() { close(fd_); }

int64_t ReadOnlyFile::Read(void* data, size_t size) {
  ssize_t n;
  // A read cut short by a signal is retried; the result is 0 at end of file and -1 with errno set
  // on other errors.
  do n = read(fd_, data, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int64_t ReadOnlyFile::Seek(int64_t offset, uint32_t origin) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > 2) return -1;
  return lseek(fd_, offset, kWhence[origin]);
}

OutputFile OutputFile::Create(const std::string& path) {
  // 0666 is asked for and the umask trims it; O_NOFOLLOW makes a link at the path fail the open
  // instead of being written through.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, NewFileMode(FileAccess::Shared));
  if (fd < 0)
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
  return OutputFile(fd);
}

bool OutputFile::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it ends the write as a failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::SetModificationTime(std::time_t time) {
  // UTIME_OMIT leaves the access time as it is, so only the modification time changes, to whole
  // seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
  return futimens(fd_, times) == 0;
}

void OutputFile::Close(uint32_t unixMode) {
  if (fd_ < 0) return;
  // The bits are applied before the close, while the descriptor still names the file; a failing
  // fchmod is not reported.
  if (unixMode != 0) fchmod(fd_, ForeignFileMode(unixMode));
  close(fd_);
  fd_ = -1;
}

namespace {

std::error_code LastErrorCode() { return {errno, std::system_category()}; }

}  // namespace

bool WritableFile::Open(const std::string& path, OpenMode mode, std::error_code& ec) {
  Close();
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode == OpenMode::CreateNew ? O_TRUNC : 0);
  fd_ = open(path.c_str(), flags, NewFileMode(FileAccess::Shared));
  if (fd_ < 0) ec = LastErrorCode();
  return fd_ >= 0;
}

void WritableFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WritableFile::SetSizeAndPosition(int64_t size, std::error_code& ec) {
  if (ftruncate(fd_, size) != 0 || lseek(fd_, size, SEEK_SET) < 0) {
    ec = LastErrorCode();
    return false;
  }
  return true;
}

size_t WritableFile::Write(const char* data, size_t size, std::error_code& ec) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full device.
      ec = n < 0 ? LastErrorCode() : std::make_error_code(std::errc::no_space_on_device);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WritableFile::Flush(std::error_code& ec) {
  if (fdatasync(fd_) != 0) {
    ec = LastErrorCode();
    return false;
  }
  return true;
}

int64_t WritableFile::Size(std::error_code& ec) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    ec = LastErrorCode();
    return -1;
  }
  return st.st_size;
}

}  // namespace velmora
