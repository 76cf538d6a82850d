#pragma once
// The push-message client library (VLPNSApi) behind the shell's own calls: texts in UTF-8, its
// exports looked up at the time of each call, and the result callback's text copied out under
// one process-wide lock.
#include <cstdint>
#include <mutex>
#include <string>

#include "DynamicLibrary.h"
#include "VLPNSApiIntf.h"

namespace velmora::shell {

// The diagnostic text when the library could not be loaded.
inline constexpr const char* kNoVLPNSApi = "没有找到VLPNSApi.dll";

class TConsumerHelper {
public:
  // The process's helper; the library from "<system drive>/VelMora/VLPNS/" is loaded on the first
  // call that needs it, once.
  static TConsumerHelper& GetInstance();

  // Each answers the export's result, or -1 when the library is not loaded (`funParam` then holds
  // kNoVLPNSApi) or the call failed (`funParam`: the operation's tag and the reason).
  int SetCofig(const std::string& clientId, const std::string& appId, const std::string& appSecret,
               const std::string& accountType, const std::string& accountName, const std::string& token,
               const std::string& mac, const std::string& companyArray, const std::string& areaCode,
               int interval, int timeout, std::string& uniRegId, std::string& funParam);
  // The messages kept by `filter` as JSON array text in `json` ("" when none were delivered).
  int FetchEx(const std::string& uniRegId, const std::string& bizType, int msgCount, std::string& json,
              std::int64_t& beginOffset, std::int64_t& endOffset, std::string& funParam, vlpns::TQueryFilter filter);
  int FetchOffsetEx(const std::string& uniRegId, const std::string& bizType, int msgCount, std::int64_t offset,
                    std::string& json, std::int64_t& endOffset, std::string& funParam, vlpns::TQueryFilter filter);
  int HttpRequestFetch(const std::string& uniRegId, std::string& funParam);
  int SendMsgReceipt(const std::string& uniRegId, int msgId, int receipt, std::string& funParam);
  // The last network error; without the library `errorMsg` is kNoVLPNSApi.
  void GetLastNetFetchError(const std::string& uniRegId, std::string& errorCode, std::string& errorMsg);

private:
  TConsumerHelper() = default;
  // Loads the library on first need; false with kNoVLPNSApi in `funParam` when it is not there.
  bool Loaded(std::string& funParam);

  std::once_flag loadOnce_;
  DynamicLibrary library_;
  // The library calls that deliver text through the result callback or error buffers.
  std::mutex callbackLock_;
};

}  // namespace velmora::shell
