// The install manager's download step: packages named by url are fetched into their package file
// before extraction, with a fallback url and the region's area code in the url; and the area-code
// look-up (description, the maker's shared INI file, the account service's ip look-up).
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "DeploymentSetting.h"
#include "EpochMillis.h"
#include "FileCopy.h"
#include "HttpClientImpl.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Sha1Hex.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"
#include "f_UninstallCfg.h"

namespace velmora {

namespace {

constexpr const char* kAreaMacro = "%AREACODE%";
constexpr const char* kNoArea = "000000";
constexpr const char* kAreaLookupPath = "/tkvq-basic-web/basic/account/tool/ip";
constexpr const char* kAppId = "64005973149496";
// Below this size a successful answer is taken for an error page.
constexpr uint64_t kTinyAnswer = 1024;

}  // namespace

void TInstallMgr::HandleDownloadEvent(const THttpDownloadInfo& AInfo, bool& Abort) {
  {
    std::lock_guard<std::mutex> guard(holdLock_);
    if (stopping_) cancelled_ = true;
  }
  switch (AInfo.State) {
    case dsBefore:
      DoProgress(0, 0, "开始下载文件...");
      break;
    case dsExecuting:
      DoProgress(static_cast<int>(AInfo.WorkCount), static_cast<int>(AInfo.Count), "下载进度 " + AInfo.SpeedStr);
      Abort = cancelled_;
      break;
    case dsComplete:
      break;
    case dsError:
      statusText_ = (cancelled_ ? "下载终止:" : "下载失败:") + AInfo.StatusText;
      break;
    case dsException:
      statusText_ = "下载时异常:" + AInfo.StatusText;
      break;
  }
}

bool TInstallMgr::DownloadFile(IHttpClient& downloader, const std::string& url, int attempts,
                               const std::string& fileName) {
  const TDownloadNotifyEvent notify = std::bind_front(&TInstallMgr::HandleDownloadEvent, this);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt >= 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (downloader.DownloadFile(url, fileName, notify, nullptr, nullptr) != 0) continue;
    std::error_code ec;
    if (FileExists(fileName) && std::filesystem::file_size(fileName, ec) < kTinyAnswer && !ec) {
      int error = 0;
      DeleteFileAt(fileName, error);
      continue;
    }
    return true;
  }
  return false;
}

bool TInstallMgr::UrlExists(const std::string& url) { return SharedHttpClient()->TestConnection(url, nullptr); }

bool TInstallMgr::Download() {
  bool result = true;
  if (cancelled_) return result;
  debugWriteToLog("进入TInstallMgr.Download.");
  try {
    if (areaCode.empty()) areaCode = GetAreaCode();
    uninstall_.areaCode = areaCode;
    uninstall_.areaName = config_.systemInfo.areaName;
    for (const TProductInfo& product : config_.products) {
      std::string url = ReplaceText(product.package.url, kAreaMacro, areaCode);
      const std::string bakUrl = ReplaceText(product.package.bakUrl, kAreaMacro, areaCode);
      const std::string& target = product.package.zipFile;
      if (FileExists(target)) {
        debugWriteToLog("文件" + target + "已存在，无需下载.");
        continue;
      }
      if (url.empty()) continue;

      IHttpClientPtr downloader = SharedHttpClient()->Clone();
      downloader->SetResumeBrokenTransfer(true);
      TURLParts parts;
      if (!downloader->CrackUrl(url, parts)) {
        // The package would be missing from extraction with nothing to say why: fail here.
        statusText_ = "解析URL " + url + " 失败！";
        debugWriteToLog(statusText_);
        result = false;
        break;
      }
      downloader->SetTimeOut(15000);
      debugWriteToLog("开始下载" + url + ". 下载到" + target + ".");
      if (DownloadFile(*downloader, url, 5, target)) continue;

      if (FileExists(target)) DeleteFileRetry(target, 5, 2000);
      bool fetched = false;
      // A primary that answers but fails its downloads keeps its failure: the fallback is only
      // for a primary that is not there at all.
      if (!bakUrl.empty() && !UrlExists(url)) {
        debugWriteToLog("Url " + url + " 无效, 尝试下载备用链接 " + bakUrl);
        url = bakUrl;
        // Once, and whatever its size.
        fetched = downloader->DownloadFile(url, target, std::bind_front(&TInstallMgr::HandleDownloadEvent, this),
                                           nullptr, nullptr) == 0;
      }
      if (fetched) continue;
      debugWriteToLog(url + "下载失败. 下载到" + target + ". " + statusText_);
      result = false;
      break;
    }
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TInstallMgr.Download] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstallMgr.Download.");
  return result;
}

std::string TInstallMgr::GetAreaCode() {
  std::string value = config_.systemInfo.areaCode;
  if (value.empty() && !ReadAreaCodeFromCommonIni(value)) GetAreaCodeByIp(value);
  // Only the province carries information, and only two digits name one: anything else a shared
  // file or a web answer holds must never reach a download url.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (value.size() < 2 || !digit(value[0]) || !digit(value[1])) return kNoArea;
  value.resize(2);
  value.resize(6, '0');
  return value;
}

bool TInstallMgr::ReadAreaCodeFromCommonIni(std::string& value) {
  value = "0000";
  const std::string file = GetCommonDir() + "VLCommon.ini";
  if (!FileExists(file)) return false;
  const ProfileFile ini(file);
  const std::string taxOffice(Trim(ini.ReadString("QYXX", "SWJGDM")));
  if (taxOffice.size() >= 6) {
    value = taxOffice.substr(1, 4);
    return true;
  }
  const std::string common(Trim(ini.ReadString("Common", "Areacode")));
  if (common.empty()) return false;
  value = common;
  return true;
}

bool TInstallMgr::GetAreaCodeByIp(std::string& value) {
  value = kNoArea;
  // The deployment supplies the service; the environment wins over the working folder's file.
  const std::string settings = workDir_ + "Instoria.ini";
  const std::string service = DeploymentSetting(settings, "VELMORA_ACCOUNT_SERVICE", "account", "service");
  if (service.empty()) {
    debugWriteToLog("GetAreaCodeByIp请求失败：账户服务地址未设置");
    return false;
  }
  const std::string appKey = DeploymentSetting(settings, "VELMORA_ACCOUNT_APPKEY", "account", "appkey");
  // The service counts from 1970-01-01 00:00:00 on the local clock.
  const std::string timestamp = std::to_string(shell::LocalEpochMillis());
  IHttpHeaderPtr headers = NewHttpHeader();
  headers->SetItem("appKey", shell::Sha1Hex(kAppId + appKey + timestamp));
  headers->SetItem("appId", kAppId);
  headers->SetItem("timestamp", timestamp);

  IHttpClientPtr client = SharedHttpClient()->Clone();
  std::string answer;
  if (!client->Post(service + kAreaLookupPath, headers.get(), nullptr, "", answer)) {
    debugWriteToLog("GetAreaCodeByIp请求失败：" + client->GetLastError());
    return false;
  }
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_object()) return false;
  const nlohmann::json::json_pointer codePath("/head/code");
  if (!json.contains(codePath) || json.at(codePath) != "00000000") return false;
  const auto body = json.find("body");
  if (body == json.end() || !body->is_string()) return false;
  value = body->get<std::string>();
  return true;
}

}  // namespace velmora
