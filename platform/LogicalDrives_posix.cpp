/*
 * Builds the drive list from /proc/self/mountinfo. Each mount backed by a network file system or a
 * /dev block device, loop devices excepted, becomes one drive. Drives are deduplicated by
 * major:minor, sorted by mount point and lettered from D, after the fixed C: system drive. The
 * type comes from the file system name or from sysfs. An atomic pointer lets a test put in its own
 * source.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "LogicalDrives.h"
#include "Paths.h"

namespace velmora {

namespace {

struct Mount {
  std::string device;  // major:minor
  std::string point;
  std::string fsType;
  std::string source;
};

// Mount points in /proc/self/mountinfo write blanks and the like as octal escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      // Example: "/mnt/my\040disk" becomes "/mnt/my disk"; the three digits after the backslash
      // are read as octal.
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    // Six fixed fields come first. A variable number of optional fields then run up to a lone "-",
    // and the file system type and source follow it.
    fields >> id >> parent >> device >> root >> point >> options;
    while (fields >> field && field != "-") {
    }
    Mount m;
    m.device = device;
    m.point = Unescape(point);
    fields >> m.fsType >> m.source;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool IsNetworkFileSystem(const std::string& type) {
  static const std::set<std::string> kinds{"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs",
                                           "afs", "ceph", "9p", "davfs", "fuse.davfs2"};
  return kinds.count(type) > 0;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

DriveType BlockDeviceType(const std::string& source, const std::string& device) {
  // The last path component, e.g. "/dev/sr0" gives "sr0", which its prefix marks as a CD-ROM.
  const std::string name = source.substr(source.find_last_of('/') + 1);
  if (name.rfind("sr", 0) == 0) return DriveType::CdRom;
  // /sys/dev/block/<major:minor> is the device; a partition's disk is its parent folder.
  const std::string sys = "/sys/dev/block/" + device;
  // The flag may be set on the partition itself or, through "..", on its disk. Anything other than
  // "1", an unreadable file included, leaves the drive fixed.
  if (ReadFirstLine(sys + "/removable") == "1" || ReadFirstLine(sys + "/../removable") == "1")
    return DriveType::Removable;
  return DriveType::Fixed;
}

bool VolumeReadable(const std::string& root) {
  struct statvfs vfs{};
  // Readable means statvfs succeeds and the root can be listed and entered.
  return statvfs(root.c_str(), &vfs) == 0 && access(root.c_str(), R_OK | X_OK) == 0;
}

class SystemSource : public LogicalDriveSource {
public:
  std::vector<LogicalDrive> Drives() const override {
    const std::string system = IncludeTrailingPathDelimiter(SystemDrive());
    // C: always comes first and is always reported as fixed.
    std::vector<LogicalDrive> drives{{"C:", system, DriveType::Fixed, VolumeReadable(system)}};
    std::vector<LogicalDrive> others;
    std::set<std::string> devices;
    for (const auto& m : ReadMounts()) {
      DriveType type;
      if (IsNetworkFileSystem(m.fsType)) type = DriveType::Remote;
      else if (m.source.rfind("/dev/", 0) == 0 && m.source.rfind("/dev/loop", 0) != 0)
        type = BlockDeviceType(m.source, m.device);
      else continue;
      // A device mounted at several places (bind mounts) is one drive.
      if (!devices.insert(m.device).second) continue;
      const std::string root = IncludeTrailingPathDelimiter(m.point);
      others.push_back({"", root, type, VolumeReadable(root)});
    }
    // Sorting by root string keeps the letters stable while the mount points stay the same.
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.root < b.root; });
    char letter = 'D';
    for (auto& drive : others) {
      // Past 'Z' the remaining volumes get no letter and are left out, so at most 23 follow C:.
      if (letter > 'Z') break;
      drive.name = std::string(1, letter++) + ":";
      drives.push_back(std::move(drive));
    }
    return drives;
  }
};

// nullptr selects the system source. The pointer is atomic so a test may swap it while other
// threads call LogicalDrives.
std::atomic<const LogicalDriveSource*> g_source{nullptr};

}  // namespace

const LogicalDriveSource& SystemLogicalDrives() {
  // A function-local static is built once, thread-safely, on first use.
  static const SystemSource source;
  return source;
}

std::vector<LogicalDrive> LogicalDrives() {
  const LogicalDriveSource* source = g_source.load();
  return (source ? *source : SystemLogicalDrives()).Drives();
}

void SetLogicalDriveSource(const LogicalDriveSource* source) { g_source.store(source); }

}  // namespace velmora
