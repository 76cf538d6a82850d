#pragma once
// The push-message client library (VLPNSApi) as the shell sees it: the C signatures of its
// exports, bound by name at run time.
//
// Texts are zero-terminated UTF-16. An output text goes into a buffer the caller allocates and
// passes by the address of a pointer to it; the library writes zero-terminated text that fits
// the buffer's size in bytes given below.
#include <cstdint>

namespace vlpns {

inline constexpr std::uint32_t kUniRegIdBytes = 64;
inline constexpr std::uint32_t kFunParamBytes = 1024;  // diagnostic text
inline constexpr std::uint32_t kErrorTextBytes = 1024;

// Messages as one JSON array text; the text lives until the export that calls it returns.
using TResultCallback = void (*)(const char16_t* jsonText, const char16_t* callbackData);
// One message as JSON object text; nonzero keeps it.
using TQueryFilter = std::int32_t (*)(const char16_t* messageObj);

extern "C" {

// 0 on success, the registration id in *uniRegId.
using TSetConfig = std::int32_t (*)(const char16_t* clientId, const char16_t* appId,
                                    const char16_t* appSecret, const char16_t* accountType,
                                    const char16_t* accountName, const char16_t* token,
                                    const char16_t* mac, const char16_t* companyArray,
                                    const char16_t* areaCode, std::int32_t interval,
                                    std::int32_t timeout, char16_t** uniRegId,
                                    char16_t** funParam);
using TFetchEx = std::int32_t (*)(const char16_t* uniRegId, const char16_t* bizType,
                                  std::int32_t msgCount, TResultCallback callback,
                                  const char16_t* callbackData, std::int64_t* beginOffset,
                                  std::int64_t* endOffset, char16_t** funParam,
                                  TQueryFilter filter);
using TFetchOffsetEx = std::int32_t (*)(const char16_t* uniRegId, const char16_t* bizType,
                                        std::int32_t msgCount, std::int64_t offset,
                                        TResultCallback callback, const char16_t* callbackData,
                                        std::int64_t* endOffset, char16_t** funParam,
                                        TQueryFilter filter);
using THttpRequestFetch = std::int32_t (*)(const char16_t* uniRegId, char16_t** funParam);
using TSendMsgReceipt = std::int32_t (*)(const char16_t* uniRegId, std::int32_t msgId,
                                         std::int32_t receipt, char16_t** funParam);
using TGetLastNetFetchError = std::int32_t (*)(const char16_t* uniRegId, char16_t** errorCode,
                                               char16_t** errorMsg);
using TAttachToMsgDB = std::int32_t (*)(const char16_t* uniRegId, const char16_t* appId,
                                        const char16_t* newReceiver, char16_t** funParam);
using TFetchAEx = std::int32_t (*)(const char16_t* uniRegId, const char16_t* bizType,
                                   std::int64_t beginOffset, TResultCallback callback,
                                   const char16_t* callbackData, std::int64_t* retBeginOffset,
                                   std::int64_t* retEndOffset, std::int64_t* retMsgCount,
                                   char16_t** funParam, TQueryFilter filter);
using TFilterQuery = std::int32_t (*)(const char16_t* uniRegId, const char16_t* keyValues,
                                      TResultCallback callback, const char16_t* callbackData,
                                      char16_t** funParam);

}  // extern "C"

}  // namespace vlpns
