// Removal below a root on Linux: the path walked with openat(O_NOFOLLOW | O_DIRECTORY) from the
// root's descriptor, the last step removed with unlinkat on its folder's descriptor.
#include "ContainedFiles.h"

#include "Paths.h"
#include "UniqueFd_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Opens an entry of dirFd only when it is a real folder: O_NOFOLLOW makes a link fail to open, and
// O_DIRECTORY refuses a file.
UniqueFd OpenFolderAt(int dirFd, const char* name) {
  return UniqueFd(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The open folder that holds the last step, plus that step's name, so the final stat and removal
// act on the descriptor instead of walking a path again.
struct Located {
  UniqueFd parent;
  std::string name;
};

// The folder that holds the last step, opened step by step from the root.
std::optional<Located> Locate(const std::string& root, std::string_view relative, RemovalResult& why) {
  const std::string contained = ContainedPath(relative);
  std::vector<std::string> steps;
  // Splits the contained path at separators and drops empty and "." steps; "a//./b" gives the
  // steps a and b.
  for (size_t begin = 0; begin <= contained.size();) {
    size_t end = contained.find(PathDelim, begin);
    if (end == std::string::npos) end = contained.size();
    std::string step = contained.substr(begin, end - begin);
    if (!step.empty() && step != ".") steps.push_back(step);
    begin = end + 1;
  }
  // An empty path, or one made only of separators and dots, names the root itself, which is never
  // removed.
  if (contained.empty() || steps.empty()) {
    why = RemovalResult::LeadsOut;
    return std::nullopt;
  }
  // Only the root is opened following links; every step below it is held to O_NOFOLLOW.
  UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) {
    why = errno == ENOENT ? RemovalResult::Absent : RemovalResult::Failed;
    return std::nullopt;
  }
  // Every step but the last must open as a folder; the last step is left for the caller to stat
  // and remove.
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    UniqueFd next = OpenFolderAt(folder.get(), steps[i].c_str());
    if (!next.ok()) {
      // A link where a folder is named leads out; a file there, or nothing, ends the path.
      struct stat st {};
      // Looks at the failed step without following a link to tell why: a link gives LeadsOut, a
      // folder that would not open gives Failed, and a file or nothing gives Absent.
      if (fstatat(folder.get(), steps[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        why = errno == ENOENT ? RemovalResult::Absent : RemovalResult::Failed;
      else
        why = S_ISLNK(st.st_mode) ? RemovalResult::LeadsOut
              : S_ISDIR(st.st_mode) ? RemovalResult::Failed
                                    : RemovalResult::Absent;
      return std::nullopt;
    }
    // Assigning the next descriptor closes the previous folder, so at most two folders are open
    // during the walk.
    folder = std::move(next);
  }
  return Located{std::move(folder), steps.back()};
}

// Everything inside the open folder; false when something stayed.
bool EmptyFolder(int dirFd) {
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate keeps dirFd
  // open for the removals below.
  int listFd = dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return false;
  }
  // Names and kinds are gathered first, and the removals happen only after the listing is closed.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry that cannot be inspected, for example one already gone, is skipped. Because links
    // are not followed, a link counts as a file and is unlinked.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(name, S_ISDIR(st.st_mode));
  }
  closedir(dir);
  bool all = true;
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      UniqueFd sub = OpenFolderAt(dirFd, name.c_str());
      // A subfolder is emptied recursively, then removed. Keeping `all` last makes every entry
      // still be tried after an earlier failure.
      all = sub.ok() && EmptyFolder(sub.get()) && unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && all;
    } else {
      // An entry already gone counts as removed.
      all = (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) && all;
    }
  }
  return all;
}

// The entry named by the last step, looked at without following a link.
std::optional<Located> Find(const std::string& root, std::string_view relative, struct stat& st, RemovalResult& why) {
  auto at = Locate(root, relative, why);
  if (!at) return std::nullopt;
  // The last step is inspected without following a link, so callers see a link as a link.
  if (fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = errno == ENOENT ? RemovalResult::Absent : RemovalResult::Failed;
    return std::nullopt;
  }
  return at;
}

}  // namespace

RemovalResult RemoveFileWithin(const std::string& root, std::string_view relative) {
  RemovalResult why = RemovalResult::Failed;
  struct stat st {};
  auto at = Find(root, relative, st, why);
  if (!at) return why;
  // A folder is refused here; only RemoveFolderWithin removes folders.
  if (S_ISDIR(st.st_mode)) return RemovalResult::Failed;
  // An entry that vanished between the stat and the unlink counts as Removed.
  if (unlinkat(at->parent.get(), at->name.c_str(), 0) == 0 || errno == ENOENT) return RemovalResult::Removed;
  return RemovalResult::Failed;
}

RemovalResult RemoveFolderWithin(const std::string& root, std::string_view relative, bool withContents) {
  RemovalResult why = RemovalResult::Failed;
  struct stat st {};
  auto at = Find(root, relative, st, why);
  if (!at) return why;
  // A link at the named place is never treated as its target folder, so that folder is neither
  // emptied nor removed.
  if (S_ISLNK(st.st_mode)) return RemovalResult::LeadsOut;
  if (!S_ISDIR(st.st_mode)) return RemovalResult::Failed;
  if (withContents) {
    UniqueFd folder = OpenFolderAt(at->parent.get(), at->name.c_str());
    // The folder is reopened without following links and emptied; anything left makes the whole
    // removal Failed.
    if (!folder.ok() || !EmptyFolder(folder.get())) return RemovalResult::Failed;
  }
  if (unlinkat(at->parent.get(), at->name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
    return RemovalResult::Removed;
  // rmdir reports a folder that still holds something as ENOTEMPTY or EEXIST, and both map to
  // NotEmpty.
  return errno == ENOTEMPTY || errno == EEXIST ? RemovalResult::NotEmpty : RemovalResult::Failed;
}

}  // namespace velmora
