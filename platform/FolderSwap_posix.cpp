/*
 * Renames and folder swaps are made durable by syncing each parent folder whose entries changed;
 * an exec wrapper sits alongside.
 */
#include "FolderSwap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Paths.h"
#include "UniqueFd_posix.h"

namespace velmora {

namespace {

std::string ParentOf(const std::string& path) {
  const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(path));
  // A bare name has no folder part, so "./" stands for the current folder.
  return parent.empty() ? "./" : parent;
}

}  // namespace

bool SyncToDisk(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // Some file systems refuse fsync on a folder with EINVAL, and that counts as done.
  return fsync(fd.get()) == 0 || errno == EINVAL;
}

bool RenameDurably(const std::string& from, const std::string& to, int& error) {
  // Trailing separators are dropped so that ParentOf finds the folder that holds the entry rather
  // than the entry itself.
  const std::string source = ExcludeTrailingPathDelimiter(from);
  const std::string target = ExcludeTrailingPathDelimiter(to);
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    error = errno;
    return false;
  }
  SyncToDisk(ParentOf(target));
  // A rename between two folders changes both of them, and each is synced once.
  if (ParentOf(source) != ParentOf(target)) SyncToDisk(ParentOf(source));
  return true;
}

bool ExchangeFolders(const std::string& a, const std::string& b, int& error) {
  const std::string first = ExcludeTrailingPathDelimiter(a);
  const std::string second = ExcludeTrailingPathDelimiter(b);
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    // renameat2 answers EINVAL where the file system lacks RENAME_EXCHANGE, and this is reported
    // as ENOTSUP.
    error = errno == EINVAL ? ENOTSUP : errno;
    return false;
  }
  SyncToDisk(ParentOf(first));
  if (ParentOf(first) != ParentOf(second)) SyncToDisk(ParentOf(second));
  return true;
}

int ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execv takes non-const char*, so the program name and the arguments are copied into buffers it
  // may point into, ending with nullptr.
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return errno;
}

}  // namespace velmora
