#include "TargetFolder.h"

#include "FileModes.h"
#include "Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace velmora {

namespace {

// Descriptors kept open at most; beyond that the folders are reached afresh from the root.
constexpr size_t kOpenFolders = 256;

// The folder part of a contained path without empty and "." steps, "" for the root; false for a
// ".." step.
bool CleanFolder(const std::string& relative, std::string& folder) {
  const size_t last = relative.rfind(PathDelim);
  for (size_t begin = 0; last != std::string::npos && begin <= last;) {
    const size_t end = relative.find(PathDelim, begin);
    const std::string_view step = std::string_view(relative).substr(begin, end - begin);
    begin = end + 1;
    if (step == "..") return false;
    if (step.empty() || step == ".") continue;
    if (!folder.empty()) folder += PathDelim;
    folder += step;
  }
  return true;
}

}  // namespace

TargetFolder::TargetFolder(const std::string& root) : root_(IncludeTrailingPathDelimiter(root)) {}

TargetFolder::~TargetFolder() {
  for (const auto& [path, fd] : folders_) close(fd);
}

int TargetFolder::Folder(const std::string& relative) {
  if (auto it = folders_.find(relative); it != folders_.end()) return it->second;
  int fd = -1;
  if (relative.empty()) {
    if (ForceDirectories(root_)) fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const size_t slash = relative.rfind(PathDelim);
    const int parent = Folder(slash == std::string::npos ? std::string() : relative.substr(0, slash));
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (parent >= 0 && (mkdirat(parent, name.c_str(), NewFolderMode(FileAccess::Shared)) == 0 || errno == EEXIST))
      fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd >= 0) folders_.emplace(relative, fd);
  return fd;
}

OutputFile TargetFolder::CreateFile(const std::string& relative, uint32_t unixMode) {
  std::lock_guard lock(lock_);
  if (folders_.size() >= kOpenFolders) {
    for (const auto& [path, fd] : folders_) close(fd);
    folders_.clear();
  }
  std::string folder;
  // The system makes no folder of a longer path: refused before anything is made.
  const int dir = (root_ + relative).size() < PATH_MAX && CleanFolder(relative, folder) ? Folder(folder) : -1;
  if (dir < 0)
    throw std::runtime_error("Cannot create folder \"" + root_ + folder + "\" inside the destination folder");
  const std::string name = relative.substr(relative.rfind(PathDelim) + 1);
  // A new file gets its bits as it is made (the system takes the umask away); only a file that was
  // there already has them set afterwards.
  const mode_t asked = unixMode != 0 ? ForeignNewFileMode(unixMode) : NewFileMode(FileAccess::Shared);
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, asked);
  if (fd < 0 && errno == EEXIST) {
    fd = openat(dir, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && unixMode != 0) fchmod(fd, ForeignFileMode(unixMode));
  }
  if (fd < 0)
    throw std::runtime_error("Cannot create file \"" + root_ + relative + "\". " + std::strerror(errno));
  return OutputFile(fd);
}

}  // namespace velmora
