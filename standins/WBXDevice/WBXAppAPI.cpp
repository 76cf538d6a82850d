// Stand-in for the portable tax device's API library, built twice: as the installed WBXAppAPI.so
// and as WBXAppSafeguard.so inside the device's software. It acts on a folder that plays the
// device's drive: $VELMORA_DEVICE_DRIVE, else the drive it lies on (its folder is
// <drive>/CarryDesk/). Without a drive the device counts as not inserted and every call
// answers -1.
//
// The device's data, in the drive's CarryDesk folder:
//   WBXDevice.ini                [device] version (such as V6.1.003), apps (application codes)
//   UserData/taxpayers.json      the taxpayer file handed out by WBXGetTaxpayer (as a copy)
// WBXInsertUpdateEvent appends a line to UserData/InsertUpdate.events.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Clock.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Text.h"

namespace {

constexpr size_t kBufferSize = 1024;  // the smallest buffer the shell hands over

std::string DeviceDrive() {
  if (const char* drive = std::getenv("VELMORA_DEVICE_DRIVE"); drive && *drive) {
    return velmora::DirectoryExists(drive) ? velmora::IncludeTrailingPathDelimiter(drive) : std::string();
  }
  const std::string own = velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&DeviceDrive)));
  const std::string suffix = "/CarryDesk/";
  if (own.size() > suffix.size() && own.compare(own.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return own.substr(0, own.size() - suffix.size() + 1);
  }
  return {};
}

std::string Escaped(std::string value) {
  std::string out;
  for (char c : value) out += c == '=' ? "&eq%" : c == ';' ? "&lim%" : std::string(1, c);
  return out;
}

// A result text "name=value;" in ANSI, cut to the buffer with its terminating zero.
int Answer(char* buffer, const std::string& name, const std::string& value) {
  if (!buffer) return -1;
  const std::string text = velmora::Utf8ToAnsi(name + "=" + Escaped(value) + ";", velmora::Unconvertible::Replace);
  const size_t size = std::min(text.size(), kBufferSize - 1);
  std::memcpy(buffer, text.data(), size);
  buffer[size] = '\0';
  return 0;
}

std::string DeviceValue(const std::string& drive, const char* key) {
  return velmora::ProfileFile(drive + "CarryDesk/WBXDevice.ini").ReadString("device", key);
}

// A value of WBXDevice.ini answered through the caller's buffer variable.
int AnswerDeviceValue(char** buffer, const char* name, const char* key) {
  try {
    const std::string drive = DeviceDrive();
    if (drive.empty() || !buffer) return -1;
    return Answer(*buffer, name, DeviceValue(drive, key));
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetWBXVersion(char** buffer) {
  return AnswerDeviceValue(buffer, "version", "version");
}

__attribute__((visibility("default"))) int WBXAppsInfo(char** buffer) {
  return AnswerDeviceValue(buffer, "AppsInfo", "apps");
}

__attribute__((visibility("default"))) int WBXGetTaxpayer(char* buffer) {
  try {
    const std::string drive = DeviceDrive();
    const std::string source = drive + "CarryDesk/UserData/taxpayers.json";
    if (drive.empty() || !velmora::FileExists(source)) return -1;
    const std::string copy = velmora::TempDir() + "WBXTaxpayer_" + std::to_string(velmora::TickCount64()) + ".json";
    velmora::WriteFileBytes(copy, velmora::ReadFileBytes(source));
    return Answer(buffer, "taxpayerfile", copy);
  } catch (const std::exception&) {
    return -1;
  }
}

__attribute__((visibility("default"))) int WBXRemovableDisk(char* buffer) {
  try {
    const std::string drive = DeviceDrive();
    return drive.empty() ? -1 : Answer(buffer, "Path", drive);
  } catch (const std::exception&) {
    return -1;
  }
}

__attribute__((visibility("default"))) int WBXInsertUpdateEvent() {
  try {
    const std::string drive = DeviceDrive();
    if (drive.empty()) return -1;
    velmora::ForceDirectories(drive + "CarryDesk/UserData/");
    velmora::AppendToFile(drive + "CarryDesk/UserData/InsertUpdate.events",
                          velmora::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", velmora::Now()) + "\n");
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // extern "C"
