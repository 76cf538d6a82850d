// The install chain's first step: the fonts the products need, fetched when the machine lacks
// them and handed to the font installer that the working folder carries.
#include <algorithm>
#include <exception>
#include <filesystem>

#include "Fonts.h"
#include "HttpClientImpl.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Processes.h"
#include "SevenZipArchive.h"
#include "Text.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

constexpr const char* FontInstaller = "FontInst.exe";

// Names are compared without regard to case against the list that ScreenFontNames returned.
bool IsScreenFont(const std::vector<std::string>& installed, const std::string& name) {
  return std::any_of(installed.begin(), installed.end(), [&](const std::string& font) { return SameText(font, name); });
}

}  // namespace

bool TInstallMgr::DownloadFonts() {
  debugWriteToLog("进入TInstallMgr.DownloadFonts.");
  bool result = true;
  try {
    const std::string fontDir = FontDir();
    const std::string installer = ProgramFileName(fontDir + FontInstaller);
    if (!FileExists(installer)) {
      debugWriteToLog(std::string("未找到字体安装程序 ") + installer);
    } else {
      const TFontList& fonts = config_.systemInfo.fonts;
      // The installed fonts are queried only when the description lists any.
      const std::vector<std::string> installed = fonts.empty() ? std::vector<std::string>{} : ScreenFontNames();
      bool allLooked = true;
      for (const TFontInfo& font : fonts) {
        if (IsScreenFont(installed, font.name)) continue;
        const std::string target = fontDir + font.name + ".7z";
        // The shared client itself: fonts come before the packages and need no resuming.
        IHttpClientPtr client = SharedHttpClient();
        TURLParts parts;
        // An unparsable URL stops the loop but leaves result true: the step still succeeds, and
        // allLooked keeps InstallFonts from running.
        if (!client->CrackUrl(font.url, parts)) {
          statusText_ = "解析URL " + font.url + " 失败！";
          debugWriteToLog(statusText_);
          allLooked = false;
          break;
        }
        client->SetTimeOut(15000);
        debugWriteToLog("开始下载" + font.url + ". 下载到" + target + ".");
        // A failed download fails the whole step and stops the loop, so fonts later in the list
        // are not fetched.
        if (!DownloadFile(*client, font.url, 5, target)) {
          debugWriteToLog(font.url + "下载失败. 下载到" + target + ". " + statusText_);
          result = false;
          allLooked = false;
          break;
        }
        // DoProgress is also a hold point, so a paused or cancelled install waits here before
        // extracting.
        DoProgress(100, 100, "正在释放字库文件...");
        auto reader = CreateArchiveReader(CLSID_CFormat7z, workDir_);
        reader->OpenArchiveFile(target);
        reader->ExtractAllToFolder(fontDir);
      }
      // The installer runs only when every listed font was either present or fetched and
      // extracted. An empty list never starts it.
      if (allLooked && !fonts.empty()) result = InstallFonts();
    }
  } catch (const std::exception& e) {
    result = false;
    debugWriteToLog(std::string("[TInstallMgr.DownloadFonts] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstallMgr.DownloadFonts.");
  return result;
}

bool TInstallMgr::InstallFonts() {
  debugWriteToLog("开始安装字体.");
  const std::string fontDir = FontDir();
  std::string list = "[fonts]\r\n";
  int count = 0;
  // Every regular .ttf file in the folder is listed, whether this run extracted it or it lay there
  // before. The extension is matched regardless of case.
  for (const auto& entry : std::filesystem::directory_iterator(fontDir)) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    if (!entry.is_regular_file(ec) || !SameText(ExtractFileExt(name), ".ttf")) continue;
    list += name + "\r\n";
    ++count;
  }
  debugWriteToLog("共找到" + std::to_string(count) + "个字体文件.");
  // The list is written even when it holds no fonts. It is converted from UTF-8 to the ANSI code
  // page, with unconvertible characters replaced.
  WriteFileBytes(fontDir + "fontinst.inf", Utf8ToAnsi(list, Unconvertible::Replace));
  if (count > 0) {
    DoProgress(100, 100, "正在安装字库...");
    ShellOpen(ProgramFileName(fontDir + FontInstaller), "", "", ShowMode::Hidden);
  }
  // The step reports success whatever the font installer does.
  return true;
}

}  // namespace velmora
