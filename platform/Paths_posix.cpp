/*
 * Implements the folder, file and hidden-attribute calls of Paths.h and PrivateFolders.h over
 * POSIX calls, environment variables and /proc. ForceDirectories is the shared worker:
 * SystemDrive, RuntimeDir, ForcePrivateDirectory and ForceDirectoriesWithin make missing parents
 * through it. New entries take their modes from NewFolderMode and NewFileMode. The hidden flag
 * lives as hex text in an extended attribute.
 */
#include "Paths.h"
#include "FileModes.h"
#include "PrivateFolders.h"
#include "StarterProgram.h"
#include "UniqueFd_posix.h"
#include "UserFolders.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace velmora {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

constexpr const char* kDosAttrib = "user.DOSATTRIB";
constexpr unsigned kHiddenBit = 0x2;

// One byte is kept for the terminator, and base 0 reads the "0x" text SetHidden writes. A missing
// attribute, or a file system without attributes, gives 0.
unsigned ReadDosAttributes(const std::string& path) {
  char buf[64];
  ssize_t n = getxattr(path.c_str(), kDosAttrib, buf, sizeof(buf) - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  return static_cast<unsigned>(std::strtoul(buf, nullptr, 0));
}

}  // namespace

// The separator is stripped after the choice, so "/d/" and "/d" give the same drive; the path is
// returned even when it could not be made.
std::string SystemDrive() {
  std::string drive = Env("VELMORA_SYSTEM_DRIVE");
  if (drive.empty()) drive = UserDataDir() + "velmora/drive_c";
  drive = ExcludeTrailingPathDelimiter(drive);
  ForceDirectories(drive);
  return drive;
}

// With $XDG_RUNTIME_DIR set to "/run/user/1000" this gives "/run/user/1000/velmora/"; without it
// and with uid 1000 it gives "/tmp/velmora-1000/".
std::string RuntimeDirName() {
  const std::string base = Env("XDG_RUNTIME_DIR");
  return base.empty() ? "/tmp/velmora-" + std::to_string(getuid()) + "/"
                      : IncludeTrailingPathDelimiter(base) + "velmora/";
}

// The mode is narrowed to the owner only when the folder was missing; an existing folder keeps its
// mode.
std::string RuntimeDir() {
  std::string dir = RuntimeDirName();
  if (!DirectoryExists(dir)) {
    ForceDirectories(dir);
    chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::string TempDir() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    std::string v = Env(name);
    if (!v.empty()) return IncludeTrailingPathDelimiter(v);
  }
  return "/tmp/";
}

std::string ProgramPath() {
  if (!AdoptedProgramPath().empty()) return AdoptedProgramPath();
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDir() { return ExtractFilePath(ProgramPath()); }

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // When no module holds the address or it has no file name, the program's path stands in;
  // otherwise the resolved name, or the loader's own name.
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return ProgramPath();
  char resolved[4096];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

// Each argument ends with a NUL, so an empty argument stays an empty string; the first item, the
// program name, is dropped.
std::vector<std::string> CommandLineArgs() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  while (std::getline(in, arg, '\0')) {
    if (!first) args.push_back(arg);
    first = false;
  }
  return args;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents are made first, by recursion: "/a/b/c" asks for "/a/b", then "/a", then "/". A relative
// "a/b" stops at "a". A mkdir lost to another creator still succeeds.
bool ForceDirectories(const std::string& path) {
  std::string dir = ExcludeTrailingPathDelimiter(path);
  // The system makes no folder of a longer path; stopping here also keeps the recursion below as
  // shallow as such a path, whatever an archive member's name holds.
  if (dir.empty() || dir.size() >= PATH_MAX) return false;
  if (DirectoryExists(dir)) return true;
  std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(dir));
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  return mkdir(dir.c_str(), NewFolderMode(FileAccess::Shared)) == 0 || DirectoryExists(dir);
}

bool ForcePrivateDirectory(const std::string& path) {
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  if (dir.empty()) return false;
  const std::string parent = ExtractFilePath(dir);
  if (!parent.empty() && !ForceDirectories(parent)) return false;
  // An existing entry is accepted here and judged below with lstat, so a link or a folder writable
  // by others fails without being changed.
  if (mkdir(dir.c_str(), NewFolderMode(FileAccess::Own)) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string CreatePrivateTempDirectory(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp fills the X's in place and makes the folder for the owner alone.
  if (!mkdtemp(pattern.data())) return {};
  return pattern + PathDelim;
}

void SetHidden(const std::string& path, bool hidden) {
  unsigned attrs = ReadDosAttributes(path);
  attrs = hidden ? (attrs | kHiddenBit) : (attrs & ~kHiddenBit);
  char text[32];
  int n = std::snprintf(text, sizeof(text), "0x%x", attrs);
  setxattr(path.c_str(), kDosAttrib, text, static_cast<size_t>(n), 0);  // no xattrs: no-op
}

bool IsHidden(const std::string& path) { return (ReadDosAttributes(path) & kHiddenBit) != 0; }

std::string ReadFileBytes(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  fstat(fd.get(), &st);
  // Sized from the file, read in big steps; files that report no size (/proc) grow as they are read.
  std::string bytes(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // O_NOFOLLOW makes open fail when a link stands at the path, which is reported as a creation
  // error.
  const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         NewFileMode(FileAccess::Shared)));
  if (fd.get() < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

}  // namespace velmora

namespace velmora {

void AppendToFile(const std::string& path, std::string_view bytes) {
  struct stat st {};
  // Whether the path existed picks the wording, "Cannot open" or "Cannot create", before anything
  // is opened.
  bool exists = stat(path.c_str(), &st) == 0;
  const char* verb = exists ? "Cannot open file \"" : "Cannot create file \"";
  auto fail = [&](int err) {
    throw std::runtime_error(std::string(verb) + path + "\". " + std::strerror(err));
  };
  // A regular file with no write bit at all, such as mode 0444, gives EACCES even for root, whom
  // open would let through.
  if (exists && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) fail(EACCES);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, NewFileMode(FileAccess::Shared));
  if (fd < 0) fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      fail(err);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) fail(errno);
}

}  // namespace velmora

namespace velmora {

// The prefix check is textual: with root "/r", "/r/a" passes, "/rx/a" fails, and "/r/../x" fails
// at its ".." part. Both texts end in a separator, so each find lands on one.
bool ForceDirectoriesWithin(const std::string& root, const std::string& dir) {
  const std::string base = IncludeTrailingPathDelimiter(root);
  const std::string path = IncludeTrailingPathDelimiter(dir);
  // The system makes no folder of a longer path: refused before anything is made.
  if (path.size() >= PATH_MAX || path.compare(0, base.size(), base) != 0 || !ForceDirectories(base))
    return false;
  // One folder at a time through descriptors of the folders already reached, never through a
  // link: nothing is made outside the root, and each step costs the same however deep it lies.
  int current = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t begin = base.size(); current >= 0 && begin < path.size();) {
    const size_t end = path.find(PathDelim, begin);
    const std::string name = path.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty() || name == ".") continue;
    int next = -1;
    // An existing entry is accepted, then opened with O_NOFOLLOW and O_DIRECTORY, so a link or a
    // file at that name ends the walk with -1.
    if (name != ".." && (mkdirat(current, name.c_str(), NewFolderMode(FileAccess::Shared)) == 0 || errno == EEXIST))
      next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(current);
    current = next;
  }
  if (current < 0) return false;
  close(current);
  return true;
}

}  // namespace velmora
