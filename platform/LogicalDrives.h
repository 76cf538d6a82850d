#pragma once
// The logical drives as the system lists them: "C:" is the system drive (SystemDrive()), the
// other mounted volumes follow as "D:", "E:", ... in a stable order.
#include <string>
#include <vector>

namespace velmora {

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom };

struct LogicalDrive {
  std::string name;  // "C:"
  std::string root;  // the folder the drive's root stands for, with a trailing separator
  DriveType type = DriveType::Unknown;
  bool volumeReadable = false;  // its volume information can be read (the medium is there)
};

class LogicalDriveSource {
public:
  virtual ~LogicalDriveSource() = default;
  virtual std::vector<LogicalDrive> Drives() const = 0;
};

// This machine's drives: the system drive, then every volume in the mount table that a block
// device or a network file system stands behind (loop devices and virtual file systems left
// out), sorted by mount point, one letter per device. The type comes from sysfs: "sr" devices
// are CD-ROMs, devices with "removable" set (on themselves or their disk) removable.
const LogicalDriveSource& SystemLogicalDrives();

// The drives in system order, from the source in use: the system's unless a test set another.
std::vector<LogicalDrive> LogicalDrives();
// A test's source (nullptr: the system's again). The source must outlive its use.
void SetLogicalDriveSource(const LogicalDriveSource* source);

}  // namespace velmora
