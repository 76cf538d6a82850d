/*
 * Implements TWritableFile over a POSIX descriptor, which is -1 when closed. Each failing call
 * stores errno in the caller's error_code through LastError, then answers false, -1 or the bytes
 * done so far.
 */
#include "FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

}  // namespace

bool TWritableFile::Open(const std::string& path, TOpenMode mode, std::error_code& ec) {
  Close();
  // CreateNew adds O_TRUNC to empty an existing file. Neither mode sets O_APPEND, so writes go at
  // the current position.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == TOpenMode::CreateNew ? O_TRUNC : 0);
  fd_ = open(path.c_str(), flags, 0666);
  if (fd_ < 0) ec = LastError();
  return fd_ >= 0;
}

void TWritableFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool TWritableFile::SetSizeAndPosition(int64_t size, std::error_code& ec) {
  if (ftruncate(fd_, size) != 0 || lseek(fd_, size, SEEK_SET) < 0) {
    ec = LastError();
    return false;
  }
  return true;
}

size_t TWritableFile::Write(const char* data, size_t size, std::error_code& ec) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves no bytes sets no errno, so it is reported as a full device.
      ec = n < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool TWritableFile::Flush(std::error_code& ec) {
  // fdatasync writes the data and the metadata needed to read it back, such as the size, without
  // necessarily writing the times.
  if (fdatasync(fd_) != 0) {
    ec = LastError();
    return false;
  }
  return true;
}

int64_t TWritableFile::Size(std::error_code& ec) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    ec = LastError();
    return -1;
  }
  return st.st_size;
}

}  // namespace velmora
