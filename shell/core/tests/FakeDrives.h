#pragma once
// Drives of the test's own making: each a folder under the test's folder, listed through the
// platform's test source for as long as the fixture lives.
#include <string>
#include <vector>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "LogicalDrives.h"
#include "Paths.h"
#include "Sandbox.h"
#include "StartRecord.h"

namespace velmora::testing {

class FakeDrives : public LogicalDriveSource {
public:
  explicit FakeDrives(std::string folder) : folder_(std::move(folder)) { SetLogicalDriveSource(this); }
  ~FakeDrives() override { SetLogicalDriveSource(nullptr); }

  // A drive "X:" of the type, its root a fresh folder; the answer is the root.
  std::string Add(char letter, DriveType type, bool readable = true) {
    const std::string root = folder_ + "drive_" + letter + "/";
    ForceDirectories(root);
    drives_.push_back({std::string(1, letter) + ":", root, type, readable});
    return root;
  }
  std::vector<LogicalDrive> Drives() const override {
    ++scans;
    return drives_;
  }
  mutable int scans = 0;

private:
  std::string folder_;
  std::vector<LogicalDrive> drives_;
};

// A built file of bin/ copied to `to` (folders made), executable. A file already there is
// replaced, not overwritten: a library loaded from it keeps its mapping.
inline void CopyBuilt(const std::string& name, const std::string& to) {
  ForceDirectories(ExtractFilePath(to));
  WriteFileBytes(to + ".new", ReadFileBytes(BinDir() + name));
  ::chmod((to + ".new").c_str(), 0755);
  ::rename((to + ".new").c_str(), to.c_str());
}

inline void WriteText(const std::string& path, const std::string& text) {
  ForceDirectories(ExtractFilePath(path));
  WriteFileBytes(path, text);
}

// Waits up to 5 s for the stand-in program's recorded starts to reach `count`.
inline std::vector<standins::StartRecord> WaitForStarts(const std::string& program, size_t count = 1) {
  for (int i = 0; i < 500; ++i) {
    auto records = standins::ReadStartRecords(program);
    if (records.size() >= count) return records;
    ::usleep(10000);
  }
  return standins::ReadStartRecords(program);
}

}  // namespace velmora::testing
