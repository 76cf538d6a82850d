/*
 * Finds and loads the WBX apps library and forwards the shell's queries to its exports, alongside
 * helpers for result texts, version texts and device profile files. TWBXExtInterface is a process
 * singleton on the program folder, and each query first calls LoadAppsDll, which keeps the handle
 * once a load succeeds. FindAppsDll searches in a fixed order: an installed copy of at least
 * version 6.1.0, the mirror the removable device names, the module folder and its parents, and a
 * local mirror derived from the device's static configuration. When all of these fail, it starts
 * the device's launcher.
 */
#include "f_WBXAppsafeExtInterface.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Clock.h"
#include "LibraryBuffer.h"
#include "LogicalDrives.h"
#include "Md5Hex.h"
#include "Paths.h"
#include "Processes.h"
#include "ProfileFile.h"
#include "Text.h"
#include "FileVersion.h"
#include "WindowMessages.h"

namespace velmora::shell {

namespace {

const std::string kSafeguard = LibraryFileName("WBXAppSafeguard.dll");
const std::string kCarrySafeguard = "CarryDesk/" + kSafeguard;
constexpr const char* kCoreDat = "CarryDesk/WBXCore.dat";
constexpr const char* kStaticCfg = "CarryDesk/WBXStatic.cfg";
const std::string kUDiskApi = "CarryDesk/" + LibraryFileName("UniqUDiskAPI.dll");
const std::string kLauncher = "CarryDesk/" + ProgramFileName("WBXLauncher.exe");
// Marks of the device's CD-ROM partition: only looked at, never loaded.
constexpr const char* kResFat = "ResFAT.dll";
constexpr const char* kHdRealization = "HDRealization.dll";
constexpr const char* kPortalProduct = "07040100030000";
constexpr const char* kUp4t5 = "Up4t5.ini";
constexpr size_t kKvtnWorkSize = 1024;

// The first drive of the type, neither A nor B and with a readable volume, whose root passes.
std::string ScanDrives(DriveType type, const std::function<bool(const std::string&)>& test) {
  for (const LogicalDrive& drive : LogicalDrives()) {
    // A drive with no name counts as A and is therefore skipped.
    const char letter = drive.name.empty() ? 'A' : UpperAscii(drive.name.substr(0, 1))[0];
    if (letter == 'A' || letter == 'B' || !drive.volumeReadable || drive.type != type) continue;
    if (test(drive.root)) return drive.root;
  }
  return {};
}

// The mirror folder of a code triple on the first fixed drive that has it.
std::string MirrorOf(const std::string& product, const std::string& zone, const std::string& mainApp) {
  // The folder is the MD5 hex of the three codes joined and converted to ANSI, in braces; for
  // example, the codes "X", "Y" and "Z" hash the single text "XYZ".
  const std::string folder =
      "WBXLocalMirror/{" + Md5Hex(Utf8ToAnsi(product + zone + mainApp, Unconvertible::Replace)) + "}/";
  const std::string root = ScanDrives(DriveType::Fixed, [&](const std::string& r) { return DirectoryExists(r + folder); });
  return root.empty() ? std::string() : root + folder;
}

bool HasCdRomMark() {
  return !ScanDrives(DriveType::CdRom, [](const std::string& r) { return FileExists(r + kResFat); }).empty();
}

// A folder path the device's files name, kept below the root it is joined to.
std::string DeviceRelativeFolder(const std::string& value) {
  const std::string path = ContainedPath(value);
  // An empty result stays empty rather than becoming a bare separator, so callers can tell a
  // rejected value from a folder.
  return path.empty() ? path : IncludeTrailingPathDelimiter(path);
}

using TKvtnInit = int(const char16_t*, unsigned char*);
using TKvtnSelectDevice = int(int, unsigned char*);
using TKvtnFree = int(unsigned char*);

// One use of the device's secure storage: load, initialise, select device 0, the operation,
// free, unload. False when the library is missing, does not load or refuses to initialise.
bool WithProtectedArea(const std::function<void(const DynamicLibrary&, unsigned char*)>& operation) {
  // Only the first removable drive carrying the API library is used.
  const std::string root = ScanDrives(DriveType::Removable, [](const std::string& r) { return FileExists(r + kUDiskApi); });
  if (root.empty()) return false;
  const DynamicLibrary library = DynamicLibrary::Load(root + kUDiskApi);
  auto* init = library.Bind<TKvtnInit>("Kvtn_Init");
  auto* select = library.Bind<TKvtnSelectDevice>("Kvtn_SelectDevice");
  auto* release = library.Bind<TKvtnFree>("Kvtn_Free");
  // Init, select and free must all bind. The operation binds its own export and copes when it is
  // missing.
  if (!init || !select || !release) return false;
  std::vector<unsigned char> work(kKvtnWorkSize, 0);
  // The work area is 1024 zeroed bytes. A nonzero answer from Kvtn_Init means refusal, and the
  // answer of Kvtn_SelectDevice below is not looked at.
  if (init(u"", work.data()) != 0) return false;
  select(0, work.data());
  operation(library, work.data());
  release(work.data());
  return true;
}

}  // namespace

// Splits on ';' and compares names case-insensitively. The first pair with that name and a
// non-empty value wins, and the escapes &eq% and &lim% turn back into '=' and ';'. Example:
// "a=1;B=x&eq%y" with name "b" gives "x=y", while "b=;b=2" skips the empty value and gives "2".
std::string GetResultValue(std::string_view result, std::string_view name) {
  size_t begin = 0;
  // The <= also checks a trailing empty segment; after the last pair, begin moves past the size
  // and the loop ends.
  while (begin <= result.size()) {
    size_t end = result.find(';', begin);
    if (end == std::string_view::npos) end = result.size();
    const std::string_view pair = result.substr(begin, end - begin);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && SameText(pair.substr(0, eq), name) && eq + 1 < pair.size()) {
      return ReplaceText(ReplaceText(pair.substr(eq + 1), "&eq%", "="), "&lim%", ";");
    }
    begin = end + 1;
  }
  return {};
}

// Upper-cases the text, drops one leading V, and needs exactly three dot-separated parts of one to
// three digits. Each part loses its leading zeros and is padded to widths 2, 1 and 3. Example:
// "v6.1.0" becomes "V06.1.000" and "6.10.2" becomes "V06.10.002"; "6.1" or "6.x.0" answers empty.
std::string NormalVersionText(std::string_view version) {
  std::string text = UpperAscii(version);
  if (!text.empty() && text[0] == 'V') text.erase(0, 1);
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t dot; (dot = text.find('.', begin)) != std::string::npos; begin = dot + 1) {
    parts.push_back(text.substr(begin, dot - begin));
  }
  parts.push_back(text.substr(begin));
  if (parts.size() != 3) return {};
  const size_t widths[] = {2, 1, 3};
  std::string normal = "V";
  for (size_t i = 0; i < 3; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return {};
    const std::string digits = std::to_string(std::stoi(part));
    normal += (i ? "." : "") + std::string(widths[i] > digits.size() ? widths[i] - digits.size() : 0, '0') + digits;
  }
  return normal;
}

int CompareVersionText(std::string_view a, std::string_view b) {
  // Compares the normalised texts as plain strings, so 6.1.0 ("V06.1.000") sorts below 10.0.0
  // ("V10.0.000"). A text that normalises to empty sorts before every valid one.
  return NormalVersionText(a).compare(NormalVersionText(b));
}

// Climbs n levels, stopping early once the path is down to one character; n = 0 answers the folder
// with a trailing separator. Example: "/a/b/c" with n = 1 gives "/a/b/".
std::string getDirParent(const std::string& folder, int n) {
  std::string dir = IncludeTrailingPathDelimiter(folder);
  for (int i = 0; i < n && dir.size() > 1; ++i) dir = ExtractFilePath(ExcludeTrailingPathDelimiter(dir));
  return IncludeTrailingPathDelimiter(dir);
}

// A missing file and a read that throws both answer empty; the reason is written only when a
// diagnostic is passed.
std::string ReadDeviceIni(const std::string& path, const std::string& section, const std::string& key,
                          std::string* diagnostic) {
  if (!FileExists(path)) {
    if (diagnostic) *diagnostic = "ini文件[" + path + "]不存在，无法进行相关节点值的读取。";
    return {};
  }
  try {
    return ProfileFile(path).ReadString(section, key);
  } catch (const std::exception& e) {
    if (diagnostic) *diagnostic = "读取ini文件[" + path + "]的指定节点[" + section + "][" + key + "]值时出现异常:" + e.what();
    return {};
  }
}

// --- TWBXExtInterface ---------------------------------------------------------------------

namespace {
std::unique_ptr<TWBXExtInterface>& InstanceSlot() {
  static std::unique_ptr<TWBXExtInterface> instance;
  return instance;
}
}  // namespace

TWBXExtInterface& TWBXExtInterface::Instance() {
  auto& slot = InstanceSlot();
  // Always built on the program folder. The constructor tries the load, and each later query
  // retries it while it has not succeeded.
  if (!slot) slot = std::make_unique<TWBXExtInterface>(ProgramDir());
  return *slot;
}

void TWBXExtInterface::ReleaseInstance() { InstanceSlot().reset(); }

TWBXExtInterface::TWBXExtInterface(std::string moduleDir)
    : moduleDir_(IncludeTrailingPathDelimiter(moduleDir)) {
  LoadAppsDll();
}

void* TWBXExtInterface::Export(const char* name) const {
  return FAppsDLLHandle.IsLoaded() ? FAppsDLLHandle.Symbol(name) : nullptr;
}

int TWBXExtInterface::GetWBXVersion(std::string& result) {
  auto* call = LoadAppsDll() ? reinterpret_cast<int (*)(char**)>(Export("GetWBXVersion")) : nullptr;
  if (!call) return -1;
  TLibraryBuffer buffer(1024);
  // -1 means the library or the export is missing; otherwise the export's own answer is passed
  // through.
  const int answer = call(buffer.Pointer());
  result = buffer.Answer();
  return answer;
}

int TWBXExtInterface::GetWBXAppsInfo(std::string& result, size_t bufferSize) {
  auto* call = LoadAppsDll() ? reinterpret_cast<int (*)(char**)>(Export("WBXAppsInfo")) : nullptr;
  if (!call) return -1;
  TLibraryBuffer buffer(bufferSize);
  const int answer = call(buffer.Pointer());
  result = buffer.Answer();
  return answer;
}

int TWBXExtInterface::GetWBXGetTaxpayer(std::string& result, size_t bufferSize) {
  // WBXGetTaxpayer and WBXRemovableDisk take the buffer itself, while GetWBXVersion and
  // WBXAppsInfo take the address of its pointer; either way the reply is read back from the
  // buffer.
  auto* call = LoadAppsDll() ? reinterpret_cast<int (*)(char*)>(Export("WBXGetTaxpayer")) : nullptr;
  if (!call) return -1;
  TLibraryBuffer buffer(bufferSize);
  const int answer = call(buffer.Data());
  result = buffer.Answer();
  return answer;
}

int TWBXExtInterface::GetWBXRemovableDisk(std::string& result) {
  auto* call = LoadAppsDll() ? reinterpret_cast<int (*)(char*)>(Export("WBXRemovableDisk")) : nullptr;
  if (!call) return -1;
  TLibraryBuffer buffer(1024);
  const int answer = call(buffer.Data());
  result = buffer.Answer();
  return answer;
}

int TWBXExtInterface::GetWBXInsertUpdateEvent() {
  auto* call = LoadAppsDll() ? reinterpret_cast<int (*)()>(Export("WBXInsertUpdateEvent")) : nullptr;
  return call ? call() : -1;
}

bool TWBXExtInterface::LoadAppsDll() {
  // Once loaded, the handle is kept, so the search runs only until the first success.
  if (FAppsDLLHandle.IsLoaded()) return true;
  try {
    const std::string path = FindAppsDll();
    if (path.empty() || !FileExists(path)) return false;
    FAppsDLLHandle = DynamicLibrary::Load(path);
  } catch (...) {
    // A search or load that throws leaves the handle unloaded, and false is answered.
    FAppsDLLHandle.Unload();
  }
  return FAppsDLLHandle.IsLoaded();
}

std::string TWBXExtInterface::FindAppsDll() {
  const std::string installed =
      SystemDrive() + "/VelMora/CommonFiles/DMInstaller/" + LibraryFileName("WBXAppAPI.dll");
  if (FileExists(installed)) {
    std::string version = FileVersionText(installed);
    size_t dots = 0;
    for (size_t i = 0; i < version.size(); ++i) {
      if (version[i] == '.' && ++dots == 3) version.resize(i);
    }
    if (CompareVersionText(version, "6.1.0") >= 0) return installed;
  }

  if (std::string mirror; PublicMirrorPath(mirror) && FileExists(mirror + kCarrySafeguard)) {
    return mirror + kCarrySafeguard;
  }
  if (FileExists(moduleDir_ + kCarrySafeguard)) return moduleDir_ + kCarrySafeguard;
  // n = 0 checks the module folder itself again, then up to ten parents. At each level the
  // CarryDesk copy is tried before the bare safeguard library.
  for (int n = 0; n <= 10; ++n) {
    const std::string dir = getDirParent(moduleDir_, n);
    if (FileExists(dir + kCarrySafeguard)) return dir + kCarrySafeguard;
    if (FileExists(dir + kSafeguard)) return dir + kSafeguard;
  }
  if (const std::string mirror = GetLocalMirror(); !mirror.empty()) {
    if (FileExists(mirror + kCarrySafeguard)) return mirror + kCarrySafeguard;
    if (FileExists(mirror + kSafeguard)) return mirror + kSafeguard;
  }
  // When nothing is found, the device's launcher is started and this call answers empty; the
  // library can only be found on a later call.
  StartLauncher();
  return {};
}

std::string TWBXExtInterface::FindPublicDrive() {
  // A cached drive is kept while its core data file is still there; otherwise the removable drives
  // are scanned again.
  if (!FPublicBF.empty() && FileExists(FPublicBF + kCoreDat)) return FPublicBF;
  FPublicBF.clear();
  const auto scan = [] {
    return ScanDrives(DriveType::Removable, [](const std::string& r) {
      return DirectoryExists(r + "CarryDesk/") || FileExists(r + kCoreDat);
    });
  };
  try {
    const uint64_t start = TickCount64();
    FPublicBF = scan();
    // The wait and second scan happen only when the first scan found nothing within the same tick
    // count; a slow failing scan is not repeated.
    if (FPublicBF.empty() && TickCount64() == start) {
      // The device may still be coming up: give it 200 ms, the window messages served meanwhile.
      const uint64_t until = TickCount64() + 200;
      while (TickCount64() < until) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      FPublicBF = scan();
    }
  } catch (...) {
    FPublicBF.clear();
  }
  return FPublicBF;
}

bool TWBXExtInterface::PublicMirrorPath(std::string& mirror) {
  const std::string drive = FindPublicDrive();
  if (drive.empty()) return false;
  // The mirror folder comes from section mir, key path, of the device's core data file.
  const std::string value = ReadDeviceIni(drive + kCoreDat, "mir", "path");
  mirror.clear();
  if (!value.empty()) {
    // A folder the device names that would lead off the fixed drive is no mirror.
    const std::string folder = DeviceRelativeFolder(value);
    // A rejected folder still answers true, with the mirror left empty.
    if (folder.empty()) return true;
    const std::string root = ScanDrives(DriveType::Fixed, [&](const std::string& r) { return DirectoryExists(r + folder); });
    if (!root.empty()) mirror = root + folder;
    return true;
  }
  // With no mirror value, the answer is true with an empty mirror, unless a CD-ROM partition
  // carries the ResFAT mark.
  return !HasCdRomMark();
}

std::string TWBXExtInterface::GetLocalMirror() {
  const std::string root = ScanDrives(DriveType::Removable, [](const std::string& r) { return FileExists(r + kStaticCfg); });
  if (root.empty()) return {};
  const std::string cpbm = ReadDeviceIni(root + kStaticCfg, "WBXInfo", "Cpbm");
  const std::string zone = ReadDeviceIni(root + kStaticCfg, "WBXInfo", "ZoneCode");
  const std::string mainApp = ReadDeviceIni(root + kStaticCfg, "WBXInfo", "MainAppCpbm");
  // Checked once up front; each check loads the device's secure-storage library.
  const bool isProtected = ProtectedFileExists();

  if (std::string mirror = MirrorOf(cpbm, zone, mainApp); !mirror.empty()) return mirror;
  // Zones starting with 13, on a device whose protected area holds Up4t5.ini, try the portal
  // product under the device's zone and then under zone 130013; both lead to the 1.2 USB app
  // folder.
  if (StartsText("13", zone) && isProtected) {
    if (std::string mirror = MirrorOf(kPortalProduct, zone, mainApp); !mirror.empty()) {
      return mirror + "Apps/ZEPHPORTAL1.2_USB/";
    }
    if (std::string mirror = MirrorOf(kPortalProduct, "130013", mainApp); !mirror.empty()) {
      return mirror + "Apps/ZEPHPORTAL1.2_USB/";
    }
  }
  if (isProtected) {
    if (std::string mirror = MirrorOf(kPortalProduct, OldZoneCode(), OldMainAppCpbm()); !mirror.empty()) {
      // The 3.0 folder is chosen unless the zone starts with 44 but not 4403; for example, 440100
      // gets the GD folder, while 440300 and 130000 get the 3.0 folder.
      const bool portal30 = !StartsText("44", zone) || StartsText("4403", zone);
      return mirror + (portal30 ? "Apps/ZEPHPORTAL3.0_USB/" : "Apps/ZEPHPORTALGD_USB/");
    }
  }
  return MirrorOf(cpbm, zone, mainApp);
}

bool TWBXExtInterface::ProtectedFileExists() {
  using TKvtnFileIsExist = int(const char16_t*, unsigned char*, unsigned char*);
  unsigned char flag = 0;
  WithProtectedArea([&](const DynamicLibrary& library, unsigned char* work) {
    // flag stays 0 when the storage cannot be opened or the export is missing, so those cases
    // count as no file.
    if (auto* exists = library.Bind<TKvtnFileIsExist>("Kvtn_FileIsExist")) exists(u"Up4t5.ini", &flag, work);
  });
  return flag != 0;
}

std::string TWBXExtInterface::ReadOldCode(std::string& cache, const char* key) {
  using TKvtnReadFile = int(const char16_t*, const char16_t*, unsigned char*);
  // Only a non-empty value is cached, so an empty result reads the protected area again on the
  // next call.
  if (!cache.empty()) return cache;
  const std::string copy = moduleDir_ + kUp4t5;
  WithProtectedArea([&](const DynamicLibrary& library, unsigned char* work) {
    // Copies Up4t5.ini out of the protected area into the module folder, then reads the key from
    // section info of that copy.
    if (auto* read = library.Bind<TKvtnReadFile>("Kvtn_ReadFile")) read(u"Up4t5.ini", Utf8ToUtf16(copy).c_str(), work);
  });
  cache = ReadDeviceIni(copy, "info", key);
  return cache;
}

std::string TWBXExtInterface::OldZoneCode() { return ReadOldCode(oldZoneCode_, "OldZoneCode"); }
std::string TWBXExtInterface::OldMainAppCpbm() { return ReadOldCode(oldMainAppCpbm_, "OldMainAppCpbm"); }

void TWBXExtInterface::StartLauncher() {
  std::string launcher;
  // A launcher on a removable drive wins. Otherwise, a CD-ROM partition with the ResFAT mark and
  // without HDRealization names one in the open entry of its AUTORUN.INF.
  if (const std::string root = ScanDrives(DriveType::Removable, [](const std::string& r) { return FileExists(r + kLauncher); });
      !root.empty()) {
    launcher = root + kLauncher;
  } else if (const std::string cd = ScanDrives(DriveType::CdRom, [](const std::string& r) { return FileExists(r + kResFat); });
             !cd.empty() && !FileExists(cd + kHdRealization)) {
    // The partition names its launcher; it is only ever taken from the partition itself.
    const std::string open = ContainedPath(ReadDeviceIni(cd + "AUTORUN.INF", "AutoRun", "open"));
    if (!open.empty()) launcher = cd + ProgramFileName(open);
  }
  if (!launcher.empty() && FileExists(launcher)) {
    // Started hidden, with no arguments and its own folder as the working folder.
    ShellOpen(launcher, {}, ExtractFilePath(launcher), ShowMode::Hidden);
  }
}

}  // namespace velmora::shell
