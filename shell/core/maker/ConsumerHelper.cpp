/*
 * Wraps the push-message library's exports. Each public method loads the library once, binds its
 * export by name at call time, converts UTF-8 arguments to UTF-16, and runs inside Guarded, so
 * exceptions become -1 with a tagged reason. Answers come back in zeroed buffers the library
 * fills, or through OnResult into gDelivered. Every call that uses gDelivered holds callbackLock_
 * from clearing it until copying it out, so concurrent fetches cannot swap results.
 */
#include "ConsumerHelper.h"

#include <functional>
#include <type_traits>

#include "DebugOutput.h"
#include "Paths.h"
#include "ShellValues.h"
#include "Text.h"

namespace velmora::shell {

using namespace vlpns;

namespace {

// Where the result callback leaves its text; used only under the callback lock.
std::string gDelivered;

// The second text is ignored. Everything is caught so no exception unwinds through the library's
// frames; on failure the caller sees "".
void OnResult(const char16_t* jsonText, const char16_t*) {
  try {  // nothing may cross back into the library
    gDelivered = jsonText ? Utf16ToUtf8(jsonText) : "";
  } catch (...) {
    gDelivered.clear();
  }
}

// A buffer of `bytes` bytes that the library writes a zero-terminated text into.
class TTextBuffer {
public:
  // The size is halved into UTF-16 units, so 1024 bytes give 512 zeroed characters. address_
  // points into text_, so text_ must not be resized after construction.
  explicit TTextBuffer(std::uint32_t bytes) : text_(bytes / sizeof(char16_t), u'\0'), address_(text_.data()) {}
  char16_t** Address() { return &address_; }
  // Conversion stops at the first zero, so the unwritten padding is dropped.
  std::string Text() const { return Utf16ToUtf8(text_.c_str()); }

private:
  std::u16string text_;
  char16_t* address_;
};

// Runs a call of the library; an error gives -1 with the tag and the reason in `funParam`.
int Guarded(const char* tag, std::string& funParam, const std::function<int()>& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    // The tag and reason are joined without a separator, e.g. "TConsumerHelper.Fetch" followed by
    // the exception text.
    funParam = std::string(tag) + e.what();
    return -1;
  } catch (...) {
    funParam = std::string(tag) + "unknown exception";
    return -1;
  }
}

template <class Pointer>
auto* Bound(const DynamicLibrary& library, const char* name) {
  void* entry = library.Symbol(name);
  // A missing export throws here, and the enclosing Guarded turns it into -1 with the reason.
  if (!entry) throw EShellError(std::string("函数") + name + "未找到");
  return reinterpret_cast<Pointer>(entry);
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }

}  // namespace

TConsumerHelper& TConsumerHelper::GetInstance() {
  // Never deleted, so the loaded library is not unloaded before the process ends.
  static TConsumerHelper* helper = new TConsumerHelper;  // the library stays until the process ends
  return *helper;
}

bool TConsumerHelper::Loaded(std::string& funParam) {
  // call_once makes a load that returns an unloaded library final: later calls do not retry and
  // keep answering kNoVLPNSApi.
  std::call_once(loadOnce_, [this] {
    library_ = DynamicLibrary::Load(SystemDrive() + "/VelMora/VLPNS/" + LibraryFileName("VLPNSApi.dll"));
    if (!library_) OutputDebugString("[TConsumerHelper] " + library_.ErrorText());
  });
  if (library_) return true;
  funParam = kNoVLPNSApi;
  return false;
}

int TConsumerHelper::SetCofig(const std::string& clientId, const std::string& appId, const std::string& appSecret,
                              const std::string& accountType, const std::string& accountName,
                              const std::string& token, const std::string& mac, const std::string& companyArray,
                              const std::string& areaCode, int interval, int timeout, std::string& uniRegId,
                              std::string& funParam) {
  OutputDebugString("SetCofig start");
  if (!Loaded(funParam)) return -1;
  return Guarded("TConsumerHelper.SetCofig", funParam, [&] {
    auto* setConfig = Bound<TSetConfig>(library_, "SetConfig");
    TTextBuffer id(kUniRegIdBytes), param(kFunParamBytes);
    // The Wide temporaries live until the end of this full expression, so their c_str pointers
    // stay valid for the whole call.
    const int result = setConfig(Wide(clientId).c_str(), Wide(appId).c_str(), Wide(appSecret).c_str(),
                                 Wide(accountType).c_str(), Wide(accountName).c_str(), Wide(token).c_str(),
                                 Wide(mac).c_str(), Wide(companyArray).c_str(), Wide(areaCode).c_str(), interval,
                                 timeout, id.Address(), param.Address());
    uniRegId = id.Text();
    funParam = param.Text();
    return result;
  });
}

int TConsumerHelper::FetchEx(const std::string& uniRegId, const std::string& bizType, int msgCount,
                             std::string& json, std::int64_t& beginOffset, std::int64_t& endOffset,
                             std::string& funParam, TQueryFilter filter) {
  json.clear();
  if (!Loaded(funParam)) return -1;
  return Guarded("TConsumerHelper.Fetch", funParam, [&] {
    auto* fetch = Bound<TFetchEx>(library_, "FetchEx");
    TTextBuffer param(kFunParamBytes);
    // Taken before gDelivered is cleared and held until its text is copied, since OnResult writes
    // the shared global.
    std::lock_guard lock(callbackLock_);
    gDelivered.clear();
    const int result = fetch(Wide(uniRegId).c_str(), Wide(bizType).c_str(), msgCount, &OnResult, u"", &beginOffset,
                             &endOffset, param.Address(), filter);
    // Stays "" when the library never invoked the callback.
    json = gDelivered;
    funParam = param.Text();
    return result;
  });
}

int TConsumerHelper::FetchOffsetEx(const std::string& uniRegId, const std::string& bizType, int msgCount,
                                   std::int64_t offset, std::string& json, std::int64_t& endOffset,
                                   std::string& funParam, TQueryFilter filter) {
  json.clear();
  if (!Loaded(funParam)) return -1;
  return Guarded("TConsumerHelper.FetchOffset", funParam, [&] {
    auto* fetch = Bound<TFetchOffsetEx>(library_, "FetchOffsetEx");
    TTextBuffer param(kFunParamBytes);
    std::lock_guard lock(callbackLock_);
    gDelivered.clear();
    const int result = fetch(Wide(uniRegId).c_str(), Wide(bizType).c_str(), msgCount, offset, &OnResult, u"",
                             &endOffset, param.Address(), filter);
    json = gDelivered;
    funParam = param.Text();
    return result;
  });
}

int TConsumerHelper::HttpRequestFetch(const std::string& uniRegId, std::string& funParam) {
  if (!Loaded(funParam)) return -1;
  return Guarded("TConsumerHelper.HttpRequestFetch", funParam, [&] {
    auto* fetch = Bound<THttpRequestFetch>(library_, "HttpRequestFetch");
    TTextBuffer param(kFunParamBytes);
    // Serialised with the other calls under the same lock, though no callback is passed here.
    std::lock_guard lock(callbackLock_);
    const int result = fetch(Wide(uniRegId).c_str(), param.Address());
    funParam = param.Text();
    return result;
  });
}

int TConsumerHelper::SendMsgReceipt(const std::string& uniRegId, int msgId, int receipt, std::string& funParam) {
  if (!Loaded(funParam)) return -1;
  return Guarded("TConsumerHelper.SendMsgReceipt", funParam, [&] {
    auto* send = Bound<TSendMsgReceipt>(library_, "SendMsgReceipt");
    TTextBuffer param(kFunParamBytes);
    // Runs without callbackLock_; it uses only its own buffer and not gDelivered.
    const int result = send(Wide(uniRegId).c_str(), msgId, receipt, param.Address());
    funParam = param.Text();
    return result;
  });
}

void TConsumerHelper::GetLastNetFetchError(const std::string& uniRegId, std::string& errorCode,
                                           std::string& errorMsg) {
  errorCode.clear();
  errorMsg.clear();
  // Loaded writes kNoVLPNSApi into errorMsg when the library is absent.
  if (!Loaded(errorMsg)) return;
  // The result is discarded; on an exception errorMsg holds the tag and reason instead of the
  // library's message.
  Guarded("TConsumerHelper.GetLastNetFetchError", errorMsg, [&] {
    auto* lastError = Bound<TGetLastNetFetchError>(library_, "GetLastNetFetchError");
    TTextBuffer code(kErrorTextBytes), message(kErrorTextBytes);
    std::lock_guard lock(callbackLock_);
    lastError(Wide(uniRegId).c_str(), code.Address(), message.Address());
    errorCode = code.Text();
    errorMsg = message.Text();
    return 0;
  });
}

}  // namespace velmora::shell
