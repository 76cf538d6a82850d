// Stand-in for the device's secure-storage library. The protected file area is the folder
// "UniqUDisk" beside the library (on the device: <drive>/CarryDesk/UniqUDisk/). Names inside the
// area are plain file names; the work buffer holds the area's path between Kvtn_Init and
// Kvtn_Free.
#include <cstring>
#include <exception>
#include <string>

#include "Paths.h"
#include "Text.h"

namespace {

constexpr size_t kWorkSize = 1024;

std::string Area(const unsigned char* work) {
  return std::string(reinterpret_cast<const char*>(work), strnlen(reinterpret_cast<const char*>(work), kWorkSize));
}

// The file of the area that a wide name selects; "" for anything but a plain name.
std::string AreaFile(const unsigned char* work, const char16_t* name) {
  const std::string file = name ? velmora::Utf16ToUtf8(name) : std::string();
  if (work == nullptr || Area(work).empty() || file.empty() || file.find_first_of("/\\") != std::string::npos ||
      file == "." || file == "..") {
    return {};
  }
  return Area(work) + file;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Kvtn_Init(const char16_t*, unsigned char* work) {
  if (!work) return -1;
  const std::string area = velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&Kvtn_Init))) + "UniqUDisk/";
  if (area.size() >= kWorkSize) return -1;
  std::memset(work, 0, kWorkSize);
  std::memcpy(work, area.data(), area.size());
  return 0;
}

__attribute__((visibility("default"))) int Kvtn_SelectDevice(int index, unsigned char* work) {
  return index == 0 && work && !Area(work).empty() ? 0 : -1;
}

__attribute__((visibility("default"))) int Kvtn_FileIsExist(const char16_t* name, unsigned char* exists,
                                                            unsigned char* work) {
  try {
    const std::string file = AreaFile(work, name);
    if (exists) *exists = !file.empty() && velmora::FileExists(file) ? 1 : 0;
    return file.empty() ? -1 : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

__attribute__((visibility("default"))) int Kvtn_ReadFile(const char16_t* name, const char16_t* destination,
                                                         unsigned char* work) {
  try {
    const std::string file = AreaFile(work, name);
    if (file.empty() || !destination || !velmora::FileExists(file)) return -1;
    velmora::WriteFileBytes(velmora::Utf16ToUtf8(destination), velmora::ReadFileBytes(file));
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

__attribute__((visibility("default"))) int Kvtn_Free(unsigned char* work) {
  if (work) std::memset(work, 0, kWorkSize);
  return 0;
}

}  // extern "C"
