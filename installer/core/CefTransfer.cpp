// The install chain's second step: the web-core runtime is not downloaded again when it is
// already where the products look for it, or when another of the maker's products has a copy.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "DynamicLibrary.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "PrivateFolders.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "SevenZipArchive.h"
#include "Sha256Hex.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_VelmorabgupDispatch.h"

namespace velmora {

namespace {

constexpr const char* CefProduct = "cef";
constexpr const char* CefFolder = "CefLib";
// The product whose registered programs carry the runtime beside them.
constexpr const char* CefCarrierCode = "03350100030000";

struct TRegistryPlace {
  const char* key;
  const char* value;
};

// The maker's products that install the runtime below their folder, in the order they are asked.
constexpr TRegistryPlace RegistryPlaces[] = {
    {"SOFTWARE\\VelMora\\03350100030000", "AppPath"},
    {"SOFTWARE\\VelMora\\ZephPortal3.0", "InstalledPath"},
    {"SOFTWARE\\VelMora\\ZephPortal_GS3.0", "InstalledPath"},
    {"SOFTWARE\\VelMora\\ZephPortal_GS3.0", "GS_InstalledPath"},
    {"SOFTWARE\\VelMora\\ZephPortal_DS3.0", "InstalledPath"},
    {"SOFTWARE\\VelMora\\ZephPortal_DS3.0", "DS_InstalledPath"},
    {"SOFTWARE\\VelMora\\QTRB", "InstalledPath"},
    {"SOFTWARE\\VelMora\\VNXM_GS3.0", "InstalledPath"},
};

std::string CefLibrary() { return LibraryFileName("libcef.dll"); }

bool HoldsCef(const std::string& folder) {
  return !folder.empty() && FileExists(IncludeTrailingPathDelimiter(folder) + CefLibrary());
}

// Other products write their paths the system's way; a backslash is a separator here.
std::string ReadUserPath(const TRegistryPlace& place) {
  auto key = RegistryKey::Open(RegRoot::CurrentUser, place.key, RegAccess::Read);
  return key ? NormalizeSeparators(key->ReadString(place.value)) : std::string();
}

// The runtime folder beside a program; empty for a path without a folder, which must not turn
// into a folder relative to wherever the installer runs.
std::string CefBeside(const std::string& program) {
  const std::string folder = ExtractFilePath(NormalizeSeparators(program));
  return folder.empty() ? std::string() : folder + CefFolder;
}

bool IsCefProduct(const TProductInfo& product) { return SameText(product.regInfo.name, CefProduct); }

// The runtime package lists every file it carries with its SHA-256 ("<digest>  ./<path>", as
// sha256sum writes it); a package without the list, or whose files do not match it, is damaged.
constexpr const char* RuntimeFileList = "runtime.sha256";

void CheckRuntimeComplete(const std::string& folder) {
  std::ifstream list(folder + RuntimeFileList);
  if (!list) throw std::runtime_error(std::string("缺少文件列表 ") + RuntimeFileList);
  std::string line;
  int files = 0;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    const size_t gap = line.find("  ./");
    if (gap == std::string::npos || line.find("..") != std::string::npos)
      throw std::runtime_error("文件列表有误: " + line);
    const std::string path = line.substr(gap + 4);
    if (FileSha256Hex(folder + path) != line.substr(0, gap))
      throw std::runtime_error("文件缺失或损坏: " + path);
    ++files;
  }
  if (files == 0 || !FileExists(folder + CefLibrary()))
    throw std::runtime_error("运行环境不完整: 缺少 " + CefLibrary());
}

// Installs the runtime package into `target` whole or not at all: it is unpacked into a fresh
// folder beside the target, checked against its file list and then renamed into place, so the
// common folder never holds half a runtime, not even after a crash.
void InstallRuntimePackage(const std::string& package, const std::string& target,
                           const std::string& workDir) {
  namespace fs = std::filesystem;
  const std::string folder = ExcludeTrailingPathDelimiter(target);
  ForceDirectories(ExtractFilePath(folder));
  const std::string fresh = CreatePrivateTempDirectory(folder + ".part-");
  if (fresh.empty()) throw std::runtime_error("无法在" + ExtractFilePath(folder) + "建立目录");
  try {
    auto reader = CreateArchiveReader(CLSID_CFormat7z, workDir);
    reader->OpenArchiveFile(package);
    reader->ExtractAllToFolder(fresh);
    CheckRuntimeComplete(fresh);
    // Shared by every product and user of the machine's common folder: readable by all.
    fs::permissions(ExcludeTrailingPathDelimiter(fresh), fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::rename(ExcludeTrailingPathDelimiter(fresh), folder);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(ExcludeTrailingPathDelimiter(fresh), ignored);
    throw;
  }
}

// The products' programs find the runtime through "CefLib" beside them (their run path and
// qt.conf); a product folder without one gets a link to the installed runtime.
void LinkRuntime(const std::vector<TProductInfo>& products, const std::string& runtime) {
  for (const TProductInfo& product : products) {
    const std::string folder = product.regInfo.installPath;
    if (folder.empty() || IsCefProduct(product)) continue;
    const std::string link = IncludeTrailingPathDelimiter(folder) + CefFolder;
    std::error_code ec;
    if (std::filesystem::symlink_status(link, ec).type() != std::filesystem::file_type::not_found) continue;
    ForceDirectories(IncludeTrailingPathDelimiter(folder));
    std::filesystem::create_directory_symlink(ExcludeTrailingPathDelimiter(runtime), link, ec);
    if (ec) throw std::runtime_error("无法建立" + link + ": " + ec.message());
    debugWriteToLog("运行环境链接" + link + " -> " + runtime);
  }
}

}  // namespace

bool TInstallMgr::CefInstalled() {
  const std::string common = commonRoot_ + CefFolder;
  if (HoldsCef(common)) {
    debugWriteToLog("CEF路径 " + common + " 存在，且存在文件 " + CefLibrary() + ".");
    return true;
  }
  for (const TProductInfo& product : config_.products) {
    if (!IsCefProduct(product) || !HoldsCef(product.regInfo.installPath)) continue;
    debugWriteToLog("在CEF目标路径下 " + product.regInfo.installPath + " 已经安装了CEF组件.");
    return true;
  }
  return false;
}

bool TInstallMgr::CheckIfCefExists(std::string& source) {
  debugWriteToLog("进入TInstall.CheckIfCefExists.");
  bool result = false;
  try {
    for (const TRegistryPlace& place : RegistryPlaces) {
      const std::string path = ReadUserPath(place);
      if (path.empty() || !DirectoryExists(path)) continue;
      const std::string candidate = IncludeTrailingPathDelimiter(path) + CefFolder;
      if (HoldsCef(candidate)) {
        source = candidate;
        break;
      }
    }
    result = !source.empty() && DirectoryExists(source);

    const std::string keeper = commonRoot_ + "ZephEnvUpdate/" + VelmorabgupFileName;
    if (!result && FileExists(keeper)) {
      const TRunningInfoList& list = (updaterList ? *updaterList : VelmorabgupDispatch()).RunningInfos();
      for (int i = 0; i < list.Count(); ++i) {
        const std::string candidate = CefBeside(list[i].FExePath);
        if (list[i].FProductID == CefCarrierCode && HoldsCef(candidate)) {
          source = candidate;
          break;
        }
      }
      result = !source.empty() && DirectoryExists(source);
      if (!result) debugWriteToLog("在" + keeper + "中未查找到CEF.");
    }

    const std::string service = commonRoot_ + "ZephEnvUpdate/ZephService.cfg";
    if (!result && FileExists(service)) {
      try {
        // Program paths are the keys; "=" and ";" cannot stand in a key and come escaped.
        for (const std::string& key : ProfileFile(service).ReadSection("ZephUpdateInfo")) {
          const std::string program = ReplaceText(ReplaceText(key, "&eq%", "="), "&lim%", ";");
          const std::string candidate = CefBeside(program);
          if (HoldsCef(candidate)) {
            source = candidate;
            break;
          }
        }
      } catch (const std::exception& e) {
        debugWriteToLog("从" + service + "查找CEF信息时异常. " + e.what());
      }
      result = !source.empty() && DirectoryExists(source);
      if (!result) debugWriteToLog("在" + service + "中未查找到CEF.");
    }
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TInstall.CheckIfCefExists] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstall.CheckIfCefExists.");
  return result;
}

bool TInstallMgr::TransferCef() {
  if (cancelled_) return true;
  debugWriteToLog("进入TInstall.TransferCef.");
  bool result = true;
  try {
    auto& products = config_.products;
    auto cef = std::find_if(products.begin(), products.end(), IsCefProduct);
    if (cef == products.end() || cef->regInfo.installPath.empty()) {
      debugWriteToLog("没有配置CEF，无法迁移. ");
    } else {
      bool present = false;
      std::string source;
      const std::string runtime =
          HoldsCef(cef->regInfo.installPath) || !HoldsCef(commonRoot_ + CefFolder) ? cef->regInfo.installPath
                                                                                 : commonRoot_ + CefFolder;
      if (CefInstalled()) {
        debugWriteToLog("cef路径" + cef->regInfo.installPath + "存在，且存在文件" + CefLibrary() + "，无需迁移.");
        present = true;
      } else if (CheckIfCefExists(source)) {
        copyTotal_ = 0;
        copyDone_ = 0;
        CountFiles(source, copyTotal_);
        CopyDirectoryQuiet(source, cef->regInfo.installPath);
        present = true;
      } else if (!cef->package.zipFile.empty() && FileExists(cef->package.zipFile)) {
        // The runtime the installer carries: installed here, once for every product.
        DoProgress(100, 100, "正在安装运行环境.");
        try {
          InstallRuntimePackage(cef->package.zipFile, cef->regInfo.installPath, workDir_);
        } catch (const std::exception& e) {
          throw std::runtime_error(std::string("运行环境安装包损坏或不完整. ") + e.what());
        }
        present = true;
      }
      // Present: nothing of the product is downloaded, extracted, registered or linked.
      if (present) {
        LinkRuntime(products, runtime);
        products.erase(cef);
      }
    }
  } catch (const std::exception& e) {
    statusText_ = std::string("[TInstall.TransferCef] 异常. ") + e.what();
    debugWriteToLog(statusText_);
    result = false;
  }
  debugWriteToLog("退出TInstall.TransferCef.");
  return result;
}

}  // namespace velmora
