/*
 * Turns an access kind, or a mode taken from elsewhere, into permission bits, and masks them with
 * the process umask where the system call will not do it.
 */
#include "FileModes.h"

namespace velmora {

namespace {

constexpr uint32_t kGroupOrWorldWrite = 0022;

}  // namespace

uint32_t NewFileMode(FileAccess access) { return access == FileAccess::Own ? 0600 : 0666; }

uint32_t NewFolderMode(FileAccess access) { return access == FileAccess::Own ? 0700 : 0777; }

uint32_t RewrittenFileMode(uint32_t existing, FileAccess access) {
  const uint32_t bits = access == FileAccess::Own ? NewFileMode(access) : existing & 0777;
  return bits & ~CurrentUmask();
}

// Example: 04775 keeps 0775, then loses group and world write, giving 0755.
uint32_t ForeignNewFileMode(uint32_t mode) { return mode & 0777 & ~kGroupOrWorldWrite; }

uint32_t ForeignFileMode(uint32_t mode) { return ForeignNewFileMode(mode) & ~CurrentUmask(); }

}  // namespace velmora
