// Preloaded (LD_PRELOAD) into a program under test to watch what it makes durable and what it puts
// in place, and to crash it at the worst moment.
//   VELMORA_FSHOOK_LOG=<file>  appends a line per event, in the order they happen:
//     "sync <tab> <path> <tab> <size>"      an fsync or fdatasync that succeeded; the size is the
//                                            file's before the call, so at least that much is on disk
//     "rename <tab> <to> <tab> <copy>"      a rename that succeeded; <copy> (<log>.<n>) holds the
//                                            bytes put in place, "-" for a file over 64 KiB
//     "remove <tab> <path>"                  an unlink, unlinkat, rmdir or remove that succeeded
//   VELMORA_FSHOOK_KILL_RENAME=<suffix>  ends the process with SIGKILL just before a rename onto a
//                                        path that ends with <suffix> (renameat2's exchange
//                                        included: its second path counts as the target);
//   VELMORA_FSHOOK_KILL_AFTER_RENAME=<suffix>  the same just after such a rename succeeded.
//   VELMORA_FSHOOK_KILL_REMOVAL=<n>      ends the process with SIGKILL just before its n-th removal
//                                        (counted from 1, whether it then succeeds or not).
//   VELMORA_FSHOOK_KILL_OPERATION=<n>    ends the process with SIGKILL just before its n-th file
//                                        operation below VELMORA_FSHOOK_WITHIN (folders separated
//                                        by ":"): a file created or truncated (open, fopen for
//                                        writing; appends, such as log lines, do not count), a
//                                        folder made, a rename, a removal.
// Only plain system calls here: the hooks run inside whatever the program is doing.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// An unset or empty variable: nothing asked.
const char* Setting(const char* name) {
  const char* value = getenv(name);
  return value && *value ? value : nullptr;
}

bool EndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

void AppendLine(const char* log, const char* line) {
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, std::strlen(line));
  (void)ignored;
  close(fd);
}

void CopyFile(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char buf[4096];
  ssize_t n;
  while (out >= 0 && (n = read(in, buf, sizeof(buf))) > 0)
    if (write(out, buf, static_cast<size_t>(n)) != n) break;
  if (out >= 0) close(out);
  close(in);
}

template <typename F>
int Sync(const char* name, int fd) {
  static F real = Next<F>(name);
  const char* log = Setting("VELMORA_FSHOOK_LOG");
  struct stat st {};
  bool sized = log && fstat(fd, &st) == 0;
  int rc = real(fd);
  if (rc == 0 && sized) {
    char link[64], path[4096];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = '\0';
    char line[4200];
    std::snprintf(line, sizeof(line), "sync\t%s\t%lld\n", path, static_cast<long long>(st.st_size));
    AppendLine(log, line);
  }
  return rc;
}

void KillIfAsked(const char* setting, const char* to) {
  const char* suffix = Setting(setting);
  if (suffix && EndsWith(to, suffix)) raise(SIGKILL);
}

// Counts a removal about to happen, ending the process when it is the one asked for.
void BeforeRemoval() {
  static std::atomic<long> count{0};
  const char* kill = Setting("VELMORA_FSHOOK_KILL_REMOVAL");
  long n = ++count;
  if (kill && std::strtol(kill, nullptr, 10) == n) raise(SIGKILL);
}

void LogRemoval(int rc, int dirFd, const char* path) {
  const char* log = Setting("VELMORA_FSHOOK_LOG");
  if (rc != 0 || !log) return;
  char folder[4096] = "";
  if (dirFd != AT_FDCWD && path[0] != '/') {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", dirFd);
    ssize_t n = readlink(link, folder, sizeof(folder) - 2);
    folder[n > 0 ? n : 0] = '\0';
    if (n > 0) std::strcat(folder, "/");
  }
  char line[8500];
  std::snprintf(line, sizeof(line), "remove\t%s%s\n", folder, path);
  AppendLine(log, line);
}

// `path` as an absolute path, taken relative to `dirFd` (or the working folder).
void Absolute(int dirFd, const char* path, char* full, size_t size) {
  full[0] = '\0';
  if (path[0] != '/') {
    if (dirFd == AT_FDCWD) {
      if (!getcwd(full, size - 2)) full[0] = '\0';
    } else {
      char link[64];
      std::snprintf(link, sizeof(link), "/proc/self/fd/%d", dirFd);
      ssize_t n = readlink(link, full, size - 2);
      full[n > 0 ? n : 0] = '\0';
    }
    std::strcat(full, "/");
  }
  std::strncat(full, path, size - std::strlen(full) - 1);
}

bool Within(const char* path, const char* folders) {
  for (const char* start = folders; *start;) {
    const char* end = std::strchr(start, ':');
    const size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (n > 0 && std::strncmp(path, start, n) == 0) return true;
    if (!end) break;
    start = end + 1;
  }
  return false;
}

// Counts a file operation about to happen, ending the process when it is the one asked for.
void BeforeOperation(int dirFd, const char* path) {
  const char* kill = Setting("VELMORA_FSHOOK_KILL_OPERATION");
  const char* within = Setting("VELMORA_FSHOOK_WITHIN");
  if (!kill || !within || !path) return;
  char full[4096];
  Absolute(dirFd, path, full, sizeof(full));
  if (!Within(full, within)) return;
  static std::atomic<long> count{0};
  if (++count == std::strtol(kill, nullptr, 10)) raise(SIGKILL);
}

bool Writes(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 && (flags & O_APPEND) == 0; }

template <typename F>
int OpenAt(const char* name, int dirFd, const char* path, int flags, va_list args) {
  static F real = Next<F>(name);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if (Writes(flags)) BeforeOperation(dirFd, path);
  return real(dirFd, path, flags, mode);
}

template <typename F>
int Open(const char* name, const char* path, int flags, va_list args) {
  static F real = Next<F>(name);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if (Writes(flags)) BeforeOperation(AT_FDCWD, path);
  return real(path, flags, mode);
}

template <typename F>
FILE* OpenStream(const char* name, const char* path, const char* mode) {
  static F real = Next<F>(name);
  if (mode && mode[0] == 'w') BeforeOperation(AT_FDCWD, path);
  return real(path, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open<int (*)(const char*, int, ...)>("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open<int (*)(const char*, int, ...)>("open64", path, flags, args);
  va_end(args);
  return fd;
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt<int (*)(int, const char*, int, ...)>("openat", dirFd, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt<int (*)(int, const char*, int, ...)>("openat64", dirFd, path, flags, args);
  va_end(args);
  return fd;
}

int creat(const char* path, mode_t mode) {
  static auto real = Next<int (*)(const char*, mode_t)>("creat");
  BeforeOperation(AT_FDCWD, path);
  return real(path, mode);
}

FILE* fopen(const char* path, const char* mode) { return OpenStream<FILE* (*)(const char*, const char*)>("fopen", path, mode); }
FILE* fopen64(const char* path, const char* mode) {
  return OpenStream<FILE* (*)(const char*, const char*)>("fopen64", path, mode);
}

int mkdir(const char* path, mode_t mode) {
  static auto real = Next<int (*)(const char*, mode_t)>("mkdir");
  BeforeOperation(AT_FDCWD, path);
  return real(path, mode);
}

int mkdirat(int dirFd, const char* path, mode_t mode) {
  static auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  BeforeOperation(dirFd, path);
  return real(dirFd, path, mode);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  BeforeOperation(toDir, to);
  return real(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  static auto real = Next<int (*)(const char*)>("unlink");
  BeforeOperation(AT_FDCWD, path);
  BeforeRemoval();
  int rc = real(path);
  LogRemoval(rc, AT_FDCWD, path);
  return rc;
}

int unlinkat(int dirFd, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  BeforeOperation(dirFd, path);
  BeforeRemoval();
  int rc = real(dirFd, path, flags);
  LogRemoval(rc, dirFd, path);
  return rc;
}

int rmdir(const char* path) {
  static auto real = Next<int (*)(const char*)>("rmdir");
  BeforeOperation(AT_FDCWD, path);
  BeforeRemoval();
  int rc = real(path);
  LogRemoval(rc, AT_FDCWD, path);
  return rc;
}

int remove(const char* path) {
  static auto real = Next<int (*)(const char*)>("remove");
  BeforeOperation(AT_FDCWD, path);
  BeforeRemoval();
  int rc = real(path);
  LogRemoval(rc, AT_FDCWD, path);
  return rc;
}

int fsync(int fd) { return Sync<int (*)(int)>("fsync", fd); }
int fdatasync(int fd) { return Sync<int (*)(int)>("fdatasync", fd); }

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  BeforeOperation(toDir, to);
  KillIfAsked("VELMORA_FSHOOK_KILL_RENAME", to);
  const int rc = real(fromDir, from, toDir, to, flags);
  if (rc == 0) KillIfAsked("VELMORA_FSHOOK_KILL_AFTER_RENAME", to);
  return rc;
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  BeforeOperation(AT_FDCWD, to);
  KillIfAsked("VELMORA_FSHOOK_KILL_RENAME", to);
  const char* log = Setting("VELMORA_FSHOOK_LOG");
  static std::atomic<int> copies{0};
  char copy[4200] = "-";
  struct stat st {};
  if (log && stat(from, &st) == 0 && st.st_size <= 65536) {
    std::snprintf(copy, sizeof(copy), "%s.%d", log, ++copies);
    CopyFile(from, copy);
  }
  int rc = real(from, to);
  if (rc == 0 && log) {
    char line[8500];
    std::snprintf(line, sizeof(line), "rename\t%s\t%s\n", to, copy);
    AppendLine(log, line);
  }
  if (rc == 0) KillIfAsked("VELMORA_FSHOOK_KILL_AFTER_RENAME", to);
  return rc;
}

}  // extern "C"
