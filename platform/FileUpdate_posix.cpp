/*
 * Rewrites whole files so that concurrent processes take turns and a crash never leaves half a
 * file. UpdateFileLocked resolves the folder and hashes the resolved path into a lock file name in
 * the runtime folder. It holds an exclusive flock there while the caller's change runs, then
 * passes any new content to Replace. Replace writes a per-process temporary beside the file, syncs
 * it and renames it over the target.
 */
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
  // When the folder cannot be resolved the path is used as given, so two spellings may then take
  // different locks.
  if (!realpath(dir.c_str(), resolved)) return path;
  return IncludeTrailingPathDelimiter(resolved) + ExtractFileName(path);
}

std::string LockFileFor(const std::string& canonical) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: stable across processes and builds
  // Each byte is XORed in and then multiplied; %016llx pads the result to 16 hex digits.
  for (unsigned char c : canonical) h = (h ^ c) * 1099511628211ull;
  char name[48];
  std::snprintf(name, sizeof(name), "file-%016llx.lock", static_cast<unsigned long long>(h));
  return RuntimeDir() + name;
}

[[noreturn]] void Fail(const std::string& path) {
  throw FileUpdateError("Unable to write to " + path + ": " + std::strerror(errno));
}

// Temporary files of `file` ("<name>.<pid>.tmp") whose writer died before its rename: nobody
// else would ever remove them. A live writer's own is left alone.
void RemoveStaleTemporaries(const std::string& file) {
  const std::string dir = ExtractFilePath(file), prefix = ExtractFileName(file) + ".";
  DIR* folder = opendir(dir.empty() ? "." : dir.c_str());
  if (!folder) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Example: for file "a.cfg", the name "a.cfg.1234.tmp" passes with prefix "a.cfg." and suffix
    // ".tmp"; the size test requires at least one character between them.
    if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix || !name.ends_with(".tmp")) continue;
    const std::string digits(name.substr(prefix.size(), name.size() - prefix.size() - 4));
    // At most nine digits keeps the strtol result within pid_t.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t writer = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    // Signal 0 only probes. The file is removed only on ESRCH, when the process is surely gone;
    // EPERM means it lives.
    if (writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

// `file` is replaced; failures name `shownPath`.
void Replace(const std::string& file, std::string_view bytes, const std::string& shownPath) {
  RemoveStaleTemporaries(file);
  struct stat st {};
  // An existing file keeps its bits, set-id and sticky included; a new one asks for 0666.
  mode_t mode = stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0666;
  std::string temp = file + "." + std::to_string(getpid()) + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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
    // fchmod restores bits the umask may have taken at open. fsync comes before the rename, so the
    // content is on disk before the name points at it.
    fchmod(fd, mode);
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

void UpdateFileLocked(const std::string& path, const FileChange& change) {
  std::string canonical = CanonicalPath(path);
  int lockFd = open(LockFileFor(canonical).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) Fail(path);
  UniqueFd lock(lockFd);
  // Blocks until no other process holds the lock; a signal during the wait only restarts it.
  while (flock(lockFd, LOCK_EX) != 0)
    if (errno != EINTR) Fail(path);

  std::optional<std::string> bytes = change(ReadFileIfPresent(canonical));
  if (bytes) Replace(canonical, *bytes, path);
}

void ReplaceFileContent(const std::string& path, std::string_view bytes) {
  Replace(path, bytes, path);
}

}  // namespace velmora
