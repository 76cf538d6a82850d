#include "FileStream.h"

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
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
  return OutputFile(fd);
}

bool OutputFile::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void OutputFile::Close(uint32_t unixMode) {
  if (fd_ < 0) return;
  if (unixMode != 0) fchmod(fd_, unixMode & 07777);
  close(fd_);
  fd_ = -1;
}

}  // namespace velmora
