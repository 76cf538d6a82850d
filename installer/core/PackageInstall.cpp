// The install manager's package steps: a product's 7z package extracted into a time-stamped
// folder inside the working folder, then moved (or, across file systems, copied) file by file into
// the product's install folder, so that no byte is written twice where it need not be; a folder
// the install folder lacks moves in one rename.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Clock.h"
#include "DynamicLibrary.h"
#include "FileCopy.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Processes.h"
#include "SevenZipArchive.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"
#include "f_UninstallCfg.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// A folder's entries, hidden ones included, in name order so that every run copies alike.
std::vector<fs::directory_entry> Entries(const std::string& folder) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// A folder, not a link to one: links are copied as links, never followed.
bool IsRealFolder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec) && !entry.is_symlink(ec);
}

std::string CopyErrorText(int error, const std::string& source, const std::string& dest) {
  return "拷贝文件出错。 错误号：" + std::to_string(error) + ". " + source + " --> " + dest + "。 ";
}

}  // namespace

void TInstallMgr::DeleteStaleFiles(const std::string& installFolder) {
  const std::string stale[] = {
      installFolder + ProgramBaseName("Kestrun.exe"),
      installFolder + LibraryFileName("KestrunBgUp.dll"),
      installFolder + "ZephUpdate.ini",
      GetSystemDrive() + "/Velmora/qlvmtemp/updateCache.json",
  };
  for (const std::string& file : stale)
    if (FileExists(file)) DeleteFileRetry(file, 3, 100);
}

bool TInstallMgr::DeleteFileRetry(const std::string& file, int attempts, int pauseMs) {
  for (int i = 0; i < attempts; ++i) {
    int error = 0;
    if (DeleteFileAt(file, error)) return true;
    debugWriteToLog("无法删除下载失败的文件" + file + "，可能会引起后续下载该文件异常.");
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return false;
}

bool TInstallMgr::ExtractPackage(const TProductInfo& product) {
  const std::string& package = product.package.zipFile;
  try {
    DoProgress(100, 100, "正在释放 " + package + ".");
    // The folder is named after the package: without one it would be made in the current folder.
    if (package.empty()) throw std::runtime_error("no package file given");
    std::string temp = package + FormatDateTime("yyyymmddhhnnsszzz", Now());
    debugWriteToLog("执行解压文件" + package + "到目录" + product.regInfo.installPath + ".");
    ForceDirectories(temp);
    auto reader = CreateArchiveReader(CLSID_CFormat7z, workDir_);
    reader->OpenArchiveFile(package);
    reader->ExtractAllToFolder(temp);
    copyDone_ = 0;
    copyTotal_ = 0;
    CountFiles(temp, copyTotal_);
    bool copied = CopyDirectory(temp, product.regInfo.installPath);
    if (!copied) statusText_ = "安装失败. 文件被占用.";
    return copied;
  } catch (const std::exception& e) {
    statusText_ = std::string("解压缩异常.") + e.what();
    debugWriteToLog(statusText_);
    statusText_ = "解压缩失败!";
    return false;
  }
}

void TInstallMgr::BuildUninstallList(const TProductInfo& product) {
  stepResult_ = true;
  debugWriteToLog("开始生成卸载文件列表.");
  try {
    auto reader = CreateArchiveReader(CLSID_CFormat7z, workDir_);
    reader->OpenArchiveFile(product.package.zipFile);
    for (uint32_t i = 0, n = reader->ItemCount(); i < n; ++i)
      (reader->ItemIsFolderAt(i) ? uninstall_.installedDirs : uninstall_.installedFiles)
          .push_back(reader->ItemPathAt(i));
    for (const std::string& file : product.regInfo.uninstallFiles) uninstall_.installedFiles.push_back(file);
    for (const std::string& dir : product.regInfo.uninstallDirs) uninstall_.installedDirs.push_back(dir + "=1");
  } catch (const std::exception& e) {
    stepResult_ = false;
    debugWriteToLog("非法的压缩文件格式. 文件:[" + product.package.zipFile + "]. " + e.what());
  }
}

bool TInstallMgr::CopyDirectory(const std::string& source, const std::string& dest) {
  const std::string s = IncludeTrailingPathDelimiter(source), d = IncludeTrailingPathDelimiter(dest);
  ForceDirectories(d);
  const bool renames = OnOneFileSystem(s, d);
  for (const auto& entry : Entries(s)) {
    const std::string name = entry.path().filename().string();
    if (IsRealFolder(entry)) {
      // A folder the install folder lacks moves whole, as nothing in it can be in use; its files
      // are reported first, as one by one. Should the rename fail after all, they are reported
      // again as they are moved one by one.
      std::error_code ec;
      if (renames && !fs::exists(fs::symlink_status(d + name, ec))) {
        const int done = copyDone_;
        ReportFiles(s + name);
        int error = 0;
        if (MoveFolderToNew(s + name, d + name, error)) continue;
        copyDone_ = done;
      }
      if (!CopyDirectory(s + name, d + name)) return false;
      continue;
    }
    ReportCopying(s + name);
    if (!CopyFileRetry(s + name, d + name)) return false;
  }
  return true;
}

void TInstallMgr::ReportCopying(const std::string& file) {
  ++copyDone_;
  DoProgress(copyDone_, copyTotal_, "正在复制文件" + file);
}

void TInstallMgr::ReportFiles(const std::string& folder) {
  const std::string s = IncludeTrailingPathDelimiter(folder);
  for (const auto& entry : Entries(s)) {
    const std::string name = entry.path().filename().string();
    if (IsRealFolder(entry)) {
      ReportFiles(s + name);
      continue;
    }
    ReportCopying(s + name);
  }
}

bool TInstallMgr::CopyFileRetry(const std::string& source, const std::string& dest) {
  for (;;) {
    int error = 0;
    if (MoveFileOver(source, dest, error)) return true;
    debugWriteToLog(CopyErrorText(error, source, dest));
    if (!prompts_.AskRetryCancel(dest + "文件被占用, 请先解除占用后再重试！", "复制文件")) return false;
  }
}

void TInstallMgr::CopyDirectoryQuiet(const std::string& source, const std::string& dest) {
  const std::string s = IncludeTrailingPathDelimiter(source), d = IncludeTrailingPathDelimiter(dest);
  ForceDirectories(d);
  for (const auto& entry : Entries(s)) {
    const std::string name = entry.path().filename().string();
    if (IsRealFolder(entry)) {
      CopyDirectoryQuiet(s + name, d + name);
      continue;
    }
    ReportCopying(s + name);
    int error = 0;
    if (!CopyFileOver(s + name, d + name, error)) debugWriteToLog(CopyErrorText(error, s + name, d + name));
  }
}

void TInstallMgr::CountFiles(const std::string& folder, int& counter) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!IsRealFolder(*it)) ++counter;
}

}  // namespace velmora
