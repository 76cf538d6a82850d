// A name is a lock file in the runtime folder. Every handle holds a shared flock on it, so the
// name exists exactly while some open file description holds a lock; the kernel drops the locks
// of a process that dies. To tell "exists" apart, a handle-to-be first tries an exclusive lock:
// it succeeds only when no handle is open. The test and the shared lock that follows are made
// while holding an exclusive flock on the runtime folder itself, so that two processes creating
// the same name at once cannot both see it free. Lock files are never removed (removing one
// could split later openers between two files); they are empty.
#include "NamedMutex.h"

#include "Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

int FlockRetry(int fd, int op) {
  int rc;
  do {
    rc = flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// An exclusive flock on the runtime folder for the duration of one create or open.
class FolderGuard {
public:
  explicit FolderGuard(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && FlockRetry(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderGuard() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  bool Held() const { return fd_ >= 0; }

private:
  int fd_;
};

std::string Describe(const std::string& file, int err) {
  return "named mutex " + file + ": " + std::strerror(err);
}

}  // namespace

std::string NamedMutexFile(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  // File names end at 255 bytes. '~' never appears in an escaped name, so a cut name cannot
  // meet an uncut one.
  constexpr size_t kLongest = 180;
  if (escaped.size() > kLongest) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the whole name
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(h));
    escaped = escaped.substr(0, kLongest - 20) + tail;
  }
  return RuntimeDir() + "mutex-" + escaped;
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      alreadyExisted_(other.alreadyExisted_),
      error_(std::move(other.error_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    alreadyExisted_ = other.alreadyExisted_;
    error_ = std::move(other.error_);
  }
  return *this;
}

void NamedMutex::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

NamedMutex NamedMutex::Create(std::string_view name) {
  NamedMutex m;
  std::string file = NamedMutexFile(name);
  FolderGuard guard(ExtractFilePath(file));
  if (!guard.Held()) {
    m.error_ = Describe(ExtractFilePath(file), errno);
    return m;
  }
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m.error_ = Describe(file, errno);
    return m;
  }
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    m.alreadyExisted_ = false;
  } else if (errno == EWOULDBLOCK) {
    m.alreadyExisted_ = true;
  } else {
    m.error_ = Describe(file, errno);
    close(fd);
    return m;
  }
  // Exclusive to shared (or nothing to shared): no other create or open runs meanwhile.
  if (FlockRetry(fd, LOCK_SH | LOCK_NB) != 0) {
    m.error_ = Describe(file, errno);
    close(fd);
    return m;
  }
  m.fd_ = fd;
  return m;
}

NamedMutex NamedMutex::Open(std::string_view name) {
  NamedMutex m;
  std::string file = NamedMutexFile(name);
  FolderGuard guard(ExtractFilePath(file));
  if (!guard.Held()) {
    m.error_ = Describe(ExtractFilePath(file), errno);
    return m;
  }
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    m.error_ = Describe(file, errno);
    return m;
  }
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {  // nobody holds it: the name does not exist
    m.error_ = "named mutex does not exist";
    close(fd);
    return m;
  }
  if (errno != EWOULDBLOCK || FlockRetry(fd, LOCK_SH | LOCK_NB) != 0) {
    m.error_ = Describe(file, errno);
    close(fd);
    return m;
  }
  m.fd_ = fd;
  m.alreadyExisted_ = true;
  return m;
}

}  // namespace velmora
