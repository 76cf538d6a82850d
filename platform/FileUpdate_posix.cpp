#include "FileUpdate.h"

#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UniqueFd_posix.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// The same file reached by different spellings must take the same lock: the folder is resolved.
std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  std::string dir = ExtractFilePath(path);
  if (dir.empty()) dir = "./";
  if (!realpath(dir.c_str(), resolved)) return path;
  return IncludeTrailingPathDelimiter(resolved) + ExtractFileName(path);
}

std::string LockFileFor(const std::string& canonical) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: stable across processes and builds
  for (unsigned char c : canonical) h = (h ^ c) * 1099511628211ull;
  char name[48];
  std::snprintf(name, sizeof(name), "file-%016llx.lock", static_cast<unsigned long long>(h));
  return RuntimeDir() + name;
}

[[noreturn]] void Fail(const std::string& path) {
  throw FileUpdateError("Unable to write to " + path + ": " + std::strerror(errno));
}

// The temporary files "<name>.<pid>.tmp" beside `file` whose process has ended: a crash between
// writing and renaming left them, and nobody else would ever remove them.
void RemoveTemporariesOfEndedProcesses(const std::string& file) {
  const std::string folder = ExtractFilePath(file).empty() ? "./" : ExtractFilePath(file);
  const std::string prefix = ExtractFileName(file) + ".";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
    if (kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// `file` is replaced; failures name `shownPath`.
void Replace(const std::string& file, std::string_view bytes, const std::string& shownPath, FileAccess access) {
  RemoveTemporariesOfEndedProcesses(file);
  struct stat st {};
  const bool exists = lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = exists ? RewrittenFileMode(st.st_mode, access) : NewFileMode(access) & ~CurrentUmask();
  // Ours alone by its name; one a process of the same number left, or a link planted there, goes.
  std::string temp = file + "." + std::to_string(getpid()) + ".tmp";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail(shownPath);
  {
    UniqueFd out(fd);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        Fail(shownPath);
      }
      done += static_cast<size_t>(n);
    }
    fchmod(fd, mode);  // an existing file's bits, which the umask did not shape
    fsync(fd);
  }
  if (rename(temp.c_str(), file.c_str()) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    Fail(shownPath);
  }
}

}  // namespace

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd guard(fd);
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) bytes.append(buf, static_cast<size_t>(n));
  return bytes;
}

void UpdateFileLocked(const std::string& path, const FileChange& change, FileAccess access) {
  std::string canonical = CanonicalPath(path);
  int lockFd = open(LockFileFor(canonical).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) Fail(path);
  UniqueFd lock(lockFd);
  while (flock(lockFd, LOCK_EX) != 0)
    if (errno != EINTR) Fail(path);

  std::optional<std::string> bytes = change(ReadFileIfPresent(canonical));
  if (bytes) Replace(canonical, *bytes, path, access);
}

void ReplaceFileContent(const std::string& path, std::string_view bytes, FileAccess access) {
  Replace(path, bytes, path, access);
}

}  // namespace velmora
