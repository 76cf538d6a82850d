#pragma once
// The HTTP client as its callers see it: small requests whose bodies are text or streams, and
// file downloads with resume. Calls block the calling thread; a failure is a result value plus
// the last error text, never an exception.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

enum THttpAccessType {
  hatUseIEConfig,       // the user's proxy settings, automatic configuration included
  hatDirectToInternet,  // no proxy
  hatUseWinHttpConfig,  // the HTTP library's own default (its environment variables)
  hatUseProxy,          // the proxy named in the client's Proxy
};

// Scheme codes that CrackUrl reports.
inline constexpr uint32_t INTERNET_SCHEME_UNKNOWN = 0;
inline constexpr uint32_t INTERNET_SCHEME_HTTP = 1;
inline constexpr uint32_t INTERNET_SCHEME_HTTPS = 2;
inline constexpr uint32_t INTERNET_SCHEME_FTP = 3;

struct TURLParts {
  uint32_t nScheme = INTERNET_SCHEME_UNKNOWN;
  std::string Scheme;
  std::string HostName;
  uint16_t Port = 0;
  std::string UserName;
  std::string Password;
  std::string UrlPath;
  std::string ExtraInfo;  // the query with its "?"
};

// A body to send or an answer to receive.
class TStream {
public:
  virtual ~TStream() = default;
  // -1 when the stream cannot tell its size.
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t size) = 0;
  // Reads from the current position; 0 at the end.
  virtual size_t Read(char* buffer, size_t count) = 0;
  // Writes at the current position; throws when the bytes cannot be taken.
  virtual void Write(const char* data, size_t count) = 0;
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}

  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;
  size_t Read(char* buffer, size_t count) override;
  void Write(const char* data, size_t count) override;

  const std::string& DataString() const { return FData; }

private:
  std::string FData;
  size_t FPosition = 0;
};

// Header lines "name:value" in their order; names match without regard to case, values are
// trimmed when set and when read.
class IHttpHeader {
public:
  virtual ~IHttpHeader() = default;
  virtual int Count() const = 0;
  virtual std::string GetName(int index) const = 0;
  virtual std::string GetItem(std::string_view name) const = 0;
  virtual std::string GetItemAt(int index) const = 0;
  virtual std::string ContentType() const = 0;
  // The answer's Last-Modified time; 0 when it had none.
  virtual std::time_t LastModified() const = 0;
  virtual void SetLastModified(std::time_t value) = 0;
  virtual void SetItem(std::string_view name, std::string_view value) = 0;
  virtual void SetItemAt(int index, std::string_view value) = 0;
  virtual void Clear() = 0;
  virtual int IndexOf(std::string_view name) const = 0;
  virtual void Delete(int index) = 0;
  virtual int Remove(std::string_view name) = 0;
  // Splits at `delimiter`, or into lines when it is 0; the lines replace the current ones.
  virtual void FromString(std::string_view text, char delimiter = 0) = 0;
  virtual std::string ToString() const = 0;
};

using IHttpHeaderPtr = std::shared_ptr<IHttpHeader>;

enum TFileTranState {
  dsBefore,
  dsExecuting,
  dsComplete,
  dsError,
  dsException,  // the installer's report of an unexpected error during a download
};

struct THttpDownloadInfo {
  std::string URL;
  TFileTranState State = dsBefore;
  int64_t WorkCount = 0;  // bytes of the file present so far
  int64_t Count = 0;      // the server's content length; 0 when it sent none
  std::string CountStr;   // empty in the installer
  void* Param = nullptr;
  std::string StatusText;
  int64_t LeftTime = -1;  // ms
  std::string LeftTimeStr;
  int64_t Speed = 0;  // bytes per second
  std::string SpeedStr;
  bool NoUpdate = false;
  int32_t Result = -1;
};

using TDownloadNotifyEvent = std::function<void(const THttpDownloadInfo& AInfo, bool& Abort)>;

class IHttpClient;

// Lets the caller take over the resume decision of a download; see DownloadFile.
using TOnResumeBrokenTransfer = std::function<void(
    IHttpClient& Sender, std::string& AUrl, std::string& AFileName, void*& AParam,
    const std::string& AMethod, IHttpHeaderPtr& AHeader, int64_t& dwStartSize,
    int64_t& dwContentLen, bool& ANeedResumeBrokenTransfer, bool& bHandled)>;

class IHttpClient {
public:
  virtual ~IHttpClient() = default;

  virtual std::string GetAgent() const = 0;
  virtual THttpAccessType GetAccessType() const = 0;
  virtual uint32_t GetTimeOut() const = 0;
  virtual uint32_t GetConnectTimeOut() const = 0;
  virtual std::string GetProxy() const = 0;
  virtual std::string GetProxyUser() const = 0;
  virtual std::string GetProxyPassword() const = 0;
  virtual int64_t GetMaxDownloadSize() const = 0;
  virtual uint32_t GetDownloadBufferSize() const = 0;
  virtual uint32_t GetDownloadRequestTimes() const = 0;
  virtual bool GetResumeBrokenTransfer() const = 0;
  virtual TOnResumeBrokenTransfer GetOnResumeBrokenTransfer() const = 0;
  virtual std::string GetLastError() const = 0;

  virtual void SetAgent(std::string value) = 0;
  virtual void SetAccessType(THttpAccessType value) = 0;
  virtual void SetTimeOut(uint32_t ms) = 0;
  virtual void SetConnectTimeOut(uint32_t ms) = 0;
  virtual void SetProxy(std::string value) = 0;
  virtual void SetProxyUser(std::string value) = 0;
  virtual void SetProxyPassword(std::string value) = 0;
  virtual void SetMaxDownloadSize(int64_t bytes) = 0;
  virtual void SetDownloadBufferSize(uint32_t bytes) = 0;
  virtual void SetDownloadRequestTimes(uint32_t times) = 0;
  virtual void SetResumeBrokenTransfer(bool value) = 0;
  virtual void SetOnResumeBrokenTransfer(TOnResumeBrokenTransfer handler) = 0;

  virtual std::shared_ptr<IHttpClient> Clone() const = 0;
  virtual void Clear() = 0;
  virtual bool TestConnection(const std::string& url, const IHttpHeader* requestHeaders) = 0;
  virtual bool CrackUrl(const std::string& url, TURLParts& parts) = 0;
  virtual std::string CreateTempFileName(const std::string& extension) = 0;

  // 0 done or already up to date, 1 aborted by the handler, -1 failed.
  virtual int32_t DownloadFile(const std::string& url, const std::string& fileName,
                               const TDownloadNotifyEvent& onNotify, void* param,
                               const IHttpHeader* requestHeaders) = 0;
  virtual bool DeleteDownloadFile(const std::string& fileName) = 0;
  virtual std::string GetDownloadConfigFile(const std::string& fileName) = 0;
  virtual std::string GetTempDownloadFile(const std::string& fileName) = 0;
  virtual uint64_t GetDownloadFileSize(const std::string& fileName) = 0;

  virtual bool Get(const std::string& url, const IHttpHeader* requestHeaders,
                   IHttpHeader* responseHeaders, std::string& responseText) = 0;
  virtual bool Get(const std::string& url, const IHttpHeader* requestHeaders,
                   IHttpHeader* responseHeaders, TStream& response) = 0;
  virtual bool Post(const std::string& url, const IHttpHeader* requestHeaders,
                    IHttpHeader* responseHeaders, const std::string& requestText,
                    std::string& responseText) = 0;
  virtual bool Post(const std::string& url, const IHttpHeader* requestHeaders,
                    IHttpHeader* responseHeaders, TStream& request, std::string& responseText) = 0;
  virtual bool Post(const std::string& url, const IHttpHeader* requestHeaders,
                    IHttpHeader* responseHeaders, const std::string& requestText,
                    TStream& response) = 0;
  virtual bool Post(const std::string& url, const IHttpHeader* requestHeaders,
                    IHttpHeader* responseHeaders, TStream& request, TStream& response) = 0;
  virtual bool Request(const std::string& method, const std::string& url,
                       const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                       const std::string& requestText, std::string& responseText) = 0;
};

using IHttpClientPtr = std::shared_ptr<IHttpClient>;

// The end of a program that must not wait for its calls' time-outs: every call running now
// fails within about a second, and every later one at once ("the request was cancelled: the
// program is ending"). It holds for the rest of the process. Each library that carries its own
// copy of this client is cancelled on its own.
void CancelHttpRequests();

}  // namespace velmora
