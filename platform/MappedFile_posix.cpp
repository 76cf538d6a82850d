/*
 * Maps a regular file privately and read-only, prefaulted, and unmaps it on destruction; an empty
 * file gets no mapping, so Data() stays null.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

MappedFile::MappedFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MappedFileError(path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw MappedFileError(path + ": not a regular file");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap refuses a zero length, hence this branch.
  if (size_ > 0) {
    // Every page is read anyway: mapped in one step rather than at a fault each.
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // errno is saved here because close may change it.
    int err = errno;
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (p == MAP_FAILED) throw MappedFileError(path + ": " + std::strerror(err));
    madvise(p, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const unsigned char*>(p);
  } else {
    close(fd);
  }
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace velmora
