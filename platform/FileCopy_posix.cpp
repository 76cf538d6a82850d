/*
 * Copies, moves and deletes files on Linux. CopyFileOver inspects the source without following
 * links and recreates a link as a link. For anything else it copies the bytes with CopyData, then
 * sets the narrowed mode and the times. MoveFileOver tries a rename and falls back to that copy
 * only on EXDEV. Every failure hands errno to the caller's `error` through Fail.
 */
#include "FileCopy.h"

#include "FileModes.h"

#include "UniqueFd_posix.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cerrno>
#include <cstdio>
#include <climits>
#include <vector>

namespace velmora {

namespace {

bool Fail(int& error) {
  error = errno;
  return false;
}

bool CopyLink(const std::string& source, const std::string& dest, int& error) {
  // One byte of the buffer is kept free for the terminating zero, which readlink does not write.
  std::vector<char> target(PATH_MAX);
  ssize_t n = readlink(source.c_str(), target.data(), target.size() - 1);
  if (n < 0) return Fail(error);
  target[static_cast<size_t>(n)] = '\0';
  struct stat st {};
  // symlink does not replace an existing entry, so a non-folder at dest is unlinked first; with a
  // folder there, symlink fails and reports its error.
  if (lstat(dest.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(dest.c_str()) != 0) return Fail(error);
  return symlink(target.data(), dest.c_str()) == 0 || Fail(error);
}

// The kernel's in-place copy; where the file systems cannot do it, sendfile, then plain reads.
bool CopyData(int in, int out, off_t size, int& error) {
  off_t done = 0;
  bool rangeCopy = true, sendFile = true;
  std::vector<char> buffer;
  while (done < size) {
    // Each call moves at most 1 << 30 bytes (1 GiB).
    size_t chunk = static_cast<size_t>(std::min<off_t>(size - done, 1 << 30));
    ssize_t n = -1;
    if (rangeCopy) {
      n = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
      // These errors mean the method is unavailable for this pair of files, not that the copy
      // failed, so the same chunk is retried with the next method.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        rangeCopy = false;
        continue;
      }
    } else if (sendFile) {
      n = sendfile(out, in, nullptr, chunk);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        sendFile = false;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      n = read(in, buffer.data(), std::min(chunk, buffer.size()));
      // Writing repeats until every byte read is out, retrying after EINTR.
      for (ssize_t w = 0; n > 0 && w < n;) {
        ssize_t m = write(out, buffer.data() + w, static_cast<size_t>(n - w));
        if (m < 0 && errno != EINTR) return Fail(error);
        if (m > 0) w += m;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error);
    if (n == 0) break;  // the file shrank meanwhile
    done += n;
  }
  return true;
}

}  // namespace

bool CopyFileOver(const std::string& source, const std::string& dest, int& error) {
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return Fail(error);
  if (S_ISLNK(st.st_mode)) return CopyLink(source, dest, error);
  UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0 || fstat(in.get(), &st) != 0) return Fail(error);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Fail(error);
  }
  const mode_t mode = ForeignFileMode(st.st_mode);
  UniqueFd out(open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.get() < 0) return Fail(error);
  if (!CopyData(in.get(), out.get(), st.st_size, error)) return false;
  // open applies its mode only when it creates the file, so an existing dest gets its mode here.
  if (fchmod(out.get(), mode) != 0) return Fail(error);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // A failure to set the times is not reported; the copy still counts as done.
  futimens(out.get(), times);
  return true;
}

bool MoveFileOver(const std::string& source, const std::string& dest, int& error) {
  if (rename(source.c_str(), dest.c_str()) == 0) return true;
  if (errno != EXDEV) return Fail(error);
  return CopyFileOver(source, dest, error);
}

bool MoveFolderToNew(const std::string& source, const std::string& dest, int& error) {
  // With RENAME_NOREPLACE the rename fails with EEXIST instead of replacing what is at dest.
  return renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0 || Fail(error);
}

bool OnOneFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool DeleteFileAt(const std::string& path, int& error) {
  return unlink(path.c_str()) == 0 || Fail(error);
}

}  // namespace velmora
