// Stand-in for the maker's push-message client library. SetConfig makes (or finds) a
// registration with a local SQLite store under <system drive>/VelMora/VLPNS/Data/ and fills it
// once from the push service ($VELMORA_VLPNS_SERVICE, the service's root address); later only
// HttpRequestFetch goes to the network. Fetches read the store.
//
// Results: 0 done; 1 configuration refused; -2 the service did not answer (receipts); -3 no such
// registration; -4 the store failed; a receipt the service refused gives the service's code.
// FetchEx reads forward from *beginOffset (after it, up to *endOffset when that is above 0);
// FetchOffsetEx reads backward from below `offset` (0: from the newest). Both report the offsets
// of the first and last message they looked at, kept or dropped by the filter; MsgCount below 1
// takes every message.
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Paths.h"
#include "Registration.h"
#include "Text.h"
#include "VLPNSApiIntf.h"

namespace {

using namespace velmora;
using namespace velmora::standins;
using vlpns::TQueryFilter;
using vlpns::TResultCallback;

// Every exported call runs under this lock through Guarded, so registrations and their stores
// serve one caller at a time.
std::mutex gLock;
// Registrations by id, kept for the life of the library; SetConfig is the only place that adds
// one.
std::map<std::string, std::unique_ptr<TRegistration>> gRegistrations;

std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

// Zero-terminated text cut to the buffer's size in bytes.
void Put(char16_t** buffer, std::uint32_t bytes, const std::string& text) {
  // Does nothing when the buffer pointer or the buffer is null, or when there is room for less
  // than one char16_t.
  if (!buffer || !*buffer || bytes < sizeof(char16_t)) return;
  const std::u16string wide = Utf8ToUtf16(text);
  // One unit is kept for the terminator; 10 bytes hold 5 units, so at most 4 characters are
  // copied.
  const size_t n = std::min<size_t>(wide.size(), bytes / sizeof(char16_t) - 1);
  std::copy_n(wide.begin(), n, *buffer);
  (*buffer)[n] = u'\0';
}

void Diagnose(char16_t** funParam, const std::string& text) {
  // Every diagnosis takes the caller's buffer to be kFunParamBytes long.
  Put(funParam, vlpns::kFunParamBytes, text);
}

// Writes the unknown-id message to funParam when the id is not registered.
TRegistration* Find(const char16_t* uniRegId, char16_t** funParam) {
  const auto found = gRegistrations.find(Utf8(uniRegId));
  if (found != gRegistrations.end()) return found->second.get();
  Diagnose(funParam, "未知的注册号");
  return nullptr;
}

bool Keep(const TStoredMessage& stored, TQueryFilter filter) {
  // A null filter keeps every message; otherwise a message is kept when the filter returns
  // non-zero for its JSON text.
  return !filter || filter(Utf8ToUtf16(stored.Message.dump()).c_str()) != 0;
}

// Hands the kept messages over as one JSON array; the first and last offsets looked at.
std::pair<std::int64_t, std::int64_t> Deliver(const std::vector<TStoredMessage>& candidates,
                                              std::int32_t msgCount, TQueryFilter filter,
                                              TResultCallback callback,
                                              const char16_t* callbackData,
                                              std::int64_t* delivered = nullptr) {
  nlohmann::json kept = nlohmann::json::array();
  std::pair<std::int64_t, std::int64_t> seen{-1, -1};
  for (const auto& stored : candidates) {
    // The count limits kept messages, not looked-at ones; with msgCount 2 and a filter that drops
    // the first message, the first three offsets are looked at.
    if (msgCount > 0 && static_cast<std::int32_t>(kept.size()) >= msgCount) break;
    // `seen` stays {-1, -1} when the candidate list is empty, which callers test with seen.first
    // >= 0.
    if (seen.first < 0) seen.first = stored.Offset;
    seen.second = stored.Offset;
    if (Keep(stored, filter)) kept.push_back(stored.Message);
  }
  if (delivered) *delivered = static_cast<std::int64_t>(kept.size());
  // The callback gets "[]" when nothing was kept, and the text it gets lives only for the duration
  // of the call.
  if (callback) callback(Utf8ToUtf16(kept.dump()).c_str(), callbackData);
  return seen;
}

template <class Body>
std::int32_t Guarded(char16_t** funParam, Body body) {
  try {
    // The lock is taken inside the try, so it is already released when the catch writes the
    // diagnosis.
    std::lock_guard<std::mutex> guard(gLock);
    return body();
  } catch (const std::exception& error) {
    Diagnose(funParam, error.what());
    // Any std::exception, such as the SQLite errors TMessageStore throws, yields -4.
    return -4;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t SetConfig(
    const char16_t* clientId, const char16_t* appId, const char16_t* appSecret,
    const char16_t* accountType, const char16_t* accountName, const char16_t* token,
    const char16_t* mac, const char16_t* companyArray, const char16_t* areaCode,
    std::int32_t /*interval: the stand-in fetches when asked*/, std::int32_t timeout,
    char16_t** uniRegId, char16_t** funParam) {
  return Guarded(funParam, [&]() -> std::int32_t {
    // A timeout of 0 or below becomes 60 seconds.
    const TPushConfig config{Utf8(clientId),   Utf8(appId), Utf8(appSecret), Utf8(accountType),
                             Utf8(accountName), Utf8(token), Utf8(mac),      Utf8(companyArray),
                             Utf8(areaCode),    timeout > 0 ? timeout : 60};
    // Refused with 1 before any registration is created.
    if (config.AppId.empty()) {
      Diagnose(funParam, "AppID不能为空");
      return 1;
    }
    const std::string id = RegistrationId(config);
    // A known id reuses its registration and store and only takes the new configuration.
    auto& registration = gRegistrations[id];
    if (!registration) {
      const std::string folder = SystemDrive() + "/VelMora/VLPNS/Data/";
      ForceDirectories(folder);
      registration = std::make_unique<TRegistration>(id, folder);
    }
    registration->Configure(config);
    // The result of the first fetch is ignored, so SetConfig succeeds without the service, and the
    // error stays readable through GetLastNetFetchError.
    registration->FetchFromService();
    Put(uniRegId, vlpns::kUniRegIdBytes, id);
    // Clears funParam after success.
    Diagnose(funParam, "");
    return 0;
  });
}

__attribute__((visibility("default"))) std::int32_t FetchEx(
    const char16_t* uniRegId, const char16_t* bizType, std::int32_t msgCount,
    TResultCallback callback, const char16_t* callbackData, std::int64_t* beginOffset,
    std::int64_t* endOffset, char16_t** funParam, TQueryFilter filter) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    const std::int64_t after = beginOffset ? *beginOffset : 0;
    const std::int64_t upTo = endOffset ? *endOffset : 0;
    // Range excludes its `before` bound, so upTo + 1 makes *endOffset inclusive; begin 5 and end 8
    // read offsets 6 to 8.
    const auto seen = Deliver(
        registration->Store().Range(Utf8(bizType), after, upTo > 0 ? upTo + 1 : 0, false),
        msgCount, filter, callback, callbackData);
    // The in/out offsets stay unchanged when nothing was looked at.
    if (seen.first >= 0) {
      if (beginOffset) *beginOffset = seen.first;
      if (endOffset) *endOffset = seen.second;
    }
    return 0;
  });
}

__attribute__((visibility("default"))) std::int32_t FetchOffsetEx(
    const char16_t* uniRegId, const char16_t* bizType, std::int32_t msgCount,
    std::int64_t offset, TResultCallback callback, const char16_t* callbackData,
    std::int64_t* endOffset, char16_t** funParam, TQueryFilter filter) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    // Offset 0 means no upper limit, so reading starts from the newest message; `after` 0 excludes
    // offsets of 0 and below.
    const auto seen = Deliver(registration->Store().Range(Utf8(bizType), 0, offset, true),
                              msgCount, filter, callback, callbackData);
    // Reports the oldest offset looked at, since the order is descending.
    if (seen.first >= 0 && endOffset) *endOffset = seen.second;
    return 0;
  });
}

__attribute__((visibility("default"))) std::int32_t HttpRequestFetch(const char16_t* uniRegId,
                                                                    char16_t** funParam) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    // Only this call and SetConfig reach the network.
    if (registration->FetchFromService()) return 0;
    Diagnose(funParam, registration->LastErrorText());
    return -2;
  });
}

__attribute__((visibility("default"))) std::int32_t SendMsgReceipt(const char16_t* uniRegId,
                                                                  std::int32_t msgId,
                                                                  std::int32_t receipt,
                                                                  char16_t** funParam) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    const std::int32_t result = registration->SendReceipt(msgId, receipt);
    // Copies the last error text, which is empty after success, so funParam is cleared then.
    Diagnose(funParam, registration->LastErrorText());
    return result;
  });
}

__attribute__((visibility("default"))) std::int32_t GetLastNetFetchError(
    const char16_t* uniRegId, char16_t** errorCode, char16_t** errorMsg) {
  // With no funParam, an exception's text is written nowhere, though the result is still -4.
  return Guarded(nullptr, [&]() -> std::int32_t {
    const auto found = gRegistrations.find(Utf8(uniRegId));
    const bool known = found != gRegistrations.end();
    // An unknown id clears both buffers and returns -3.
    Put(errorCode, vlpns::kErrorTextBytes, known ? found->second->LastErrorCode() : "");
    Put(errorMsg, vlpns::kErrorTextBytes, known ? found->second->LastErrorText() : "");
    return known ? 0 : -3;
  });
}

// A registration of the same application takes messages for another receiver as well.
__attribute__((visibility("default"))) std::int32_t AttachToMsgDB(const char16_t* uniRegId,
                                                                 const char16_t* appId,
                                                                 const char16_t* /*newReceiver*/,
                                                                 char16_t** funParam) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    // Only the app id is compared; 0 confirms the same application and 1 means a different one.
    return registration->Config().AppId == Utf8(appId) ? 0 : 1;
  });
}

// Every message of the type after beginOffset.
__attribute__((visibility("default"))) std::int32_t FetchAEx(
    const char16_t* uniRegId, const char16_t* bizType, std::int64_t beginOffset,
    TResultCallback callback, const char16_t* callbackData, std::int64_t* retBeginOffset,
    std::int64_t* retEndOffset, std::int64_t* retMsgCount, char16_t** funParam,
    TQueryFilter filter) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    std::int64_t delivered = 0;
    // A msgCount of 0 takes every message, and a `before` of 0 sets no upper limit.
    const auto seen = Deliver(registration->Store().Range(Utf8(bizType), beginOffset, 0, false),
                              0, filter, callback, callbackData, &delivered);
    // When nothing is found, both returned offsets echo beginOffset.
    if (retBeginOffset) *retBeginOffset = seen.first >= 0 ? seen.first : beginOffset;
    if (retEndOffset) *retEndOffset = seen.first >= 0 ? seen.second : beginOffset;
    if (retMsgCount) *retMsgCount = delivered;
    return 0;
  });
}

// The messages whose text members equal every "key=value" of the ";"-separated list.
__attribute__((visibility("default"))) std::int32_t FilterQuery(const char16_t* uniRegId,
                                                               const char16_t* keyValues,
                                                               TResultCallback callback,
                                                               const char16_t* callbackData,
                                                               char16_t** funParam) {
  return Guarded(funParam, [&]() -> std::int32_t {
    TRegistration* registration = Find(uniRegId, funParam);
    if (!registration) return -3;
    std::vector<std::pair<std::string, std::string>> wanted;
    const std::string list = Utf8(keyValues);
    // Splits on ";" and skips items without "="; "a=1;;b" keeps only ("a", "1"), and an empty list
    // matches every message.
    for (size_t start = 0; start < list.size();) {
      const size_t end = std::min(list.find(';', start), list.size());
      const std::string item = list.substr(start, end - start);
      // Only the first "=" splits, so "k=a=b" gives key "k" and value "a=b".
      if (const size_t eq = item.find('='); eq != std::string::npos)
        wanted.emplace_back(item.substr(0, eq), item.substr(eq + 1));
      start = end + 1;
    }
    std::vector<TStoredMessage> matching;
    for (auto& stored : registration->Store().All()) {
      bool all = true;
      // A member that is missing or not a string never matches, even when the wanted value is
      // empty.
      for (const auto& [key, value] : wanted)
        all = all && stored.Message.contains(key) && stored.Message[key].is_string() &&
              stored.Message[key].get<std::string>() == value;
      if (all) matching.push_back(std::move(stored));
    }
    // Delivers the matches in msgId order, with no count limit and no filter.
    Deliver(matching, 0, nullptr, callback, callbackData);
    return 0;
  });
}

}  // extern "C"
