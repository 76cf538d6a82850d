#pragma once
// The HTTP client on the transport library, in the two builds the programs carry: the shell's and
// the installer's. They differ in attempts, URL preparation, the "Accept" header, how a status is
// handled, Clone and start-up; the flavour is fixed when a client is made.
#include "HttpClientIntf.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

enum THttpFlavour { hfShell, hfInstaller };

class THttpHeader : public IHttpHeader {
public:
  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string GetName(int index) const override;
  std::string GetItem(std::string_view name) const override;
  std::string GetItemAt(int index) const override;
  std::string ContentType() const override { return GetItem("Content-Type"); }
  std::time_t LastModified() const override { return FLastModified; }
  void SetLastModified(std::time_t value) override { FLastModified = value; }
  void SetItem(std::string_view name, std::string_view value) override;
  void SetItemAt(int index, std::string_view value) override;
  void Clear() override;
  int IndexOf(std::string_view name) const override;
  void Delete(int index) override;
  int Remove(std::string_view name) override;
  void FromString(std::string_view text, char delimiter = 0) override;
  std::string ToString() const override;

private:
  std::vector<std::pair<std::string, std::string>> FItems;
  std::time_t FLastModified = 0;
};

IHttpHeaderPtr NewHttpHeader();

namespace http {
struct TConnection;
struct TRequestSetup;
class TTransportRequest;
}  // namespace http

class THttpClient : public IHttpClient {
public:
  explicit THttpClient(THttpFlavour flavour);

  std::string GetAgent() const override { return FAgent; }
  THttpAccessType GetAccessType() const override { return FAccessType; }
  uint32_t GetTimeOut() const override { return FTimeOut; }
  uint32_t GetConnectTimeOut() const override { return FConnectTimeOut; }
  std::string GetProxy() const override { return FProxy; }
  std::string GetProxyUser() const override { return FProxyUser; }
  std::string GetProxyPassword() const override { return FProxyPassword; }
  int64_t GetMaxDownloadSize() const override { return FMaxDownloadSize; }
  uint32_t GetDownloadBufferSize() const override { return FDownloadBufferSize; }
  uint32_t GetDownloadRequestTimes() const override { return FDownloadRequestTimes; }
  bool GetResumeBrokenTransfer() const override { return FResumeBrokenTransfer; }
  TOnResumeBrokenTransfer GetOnResumeBrokenTransfer() const override {
    return FOnResumeBrokenTransfer;
  }
  std::string GetLastError() const override { return FLastError; }

  void SetAgent(std::string value) override { FAgent = std::move(value); }
  void SetAccessType(THttpAccessType value) override { FAccessType = value; }
  void SetTimeOut(uint32_t ms) override { FTimeOut = ms; }
  void SetConnectTimeOut(uint32_t ms) override { FConnectTimeOut = ms; }
  void SetProxy(std::string value) override { FProxy = std::move(value); }
  void SetProxyUser(std::string value) override { FProxyUser = std::move(value); }
  void SetProxyPassword(std::string value) override { FProxyPassword = std::move(value); }
  void SetMaxDownloadSize(int64_t bytes) override { FMaxDownloadSize = bytes; }
  void SetDownloadBufferSize(uint32_t bytes) override { FDownloadBufferSize = bytes; }
  void SetDownloadRequestTimes(uint32_t times) override { FDownloadRequestTimes = times; }
  void SetResumeBrokenTransfer(bool value) override { FResumeBrokenTransfer = value; }
  void SetOnResumeBrokenTransfer(TOnResumeBrokenTransfer handler) override {
    FOnResumeBrokenTransfer = std::move(handler);
  }

  IHttpClientPtr Clone() const override;
  void Clear() override;
  bool TestConnection(const std::string& url, const IHttpHeader* requestHeaders) override;
  bool CrackUrl(const std::string& url, TURLParts& parts) override;
  std::string CreateTempFileName(const std::string& extension) override;

  int32_t DownloadFile(const std::string& url, const std::string& fileName,
                       const TDownloadNotifyEvent& onNotify, void* param,
                       const IHttpHeader* requestHeaders) override;
  bool DeleteDownloadFile(const std::string& fileName) override;
  std::string GetDownloadConfigFile(const std::string& fileName) override;
  std::string GetTempDownloadFile(const std::string& fileName) override;
  uint64_t GetDownloadFileSize(const std::string& fileName) override;

  bool Get(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
           std::string& responseText) override;
  bool Get(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
           TStream& response) override;
  bool Post(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
            const std::string& requestText, std::string& responseText) override;
  bool Post(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
            TStream& request, std::string& responseText) override;
  bool Post(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
            const std::string& requestText, TStream& response) override;
  bool Post(const std::string& url, const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
            TStream& request, TStream& response) override;
  bool Request(const std::string& method, const std::string& url, const IHttpHeader* requestHeaders,
               IHttpHeader* responseHeaders, const std::string& requestText,
               std::string& responseText) override;

  bool Head(const std::string& url, const IHttpHeader* requestHeaders,
            IHttpHeader* responseHeaders);

private:
  friend class TDownloadJob;

  enum TSendResult { srOk, srFailed, srReadFailed, srStopped };

  // Splits the URL as the flavour reads it: the shell decodes each part, the installer escapes
  // non-ASCII bytes. False when it cannot be split; a broken escape throws TUrlDecodeError.
  bool PrepareUrl(const std::string& url, TURLParts& parts) const;
  http::TRequestSetup RequestSetup(const http::TConnection& connection, std::string method,
                                   std::vector<std::string> headers) const;
  bool CreateInternetConnect(const std::string& url, http::TConnection& connection,
                             std::string& error);
  std::vector<std::string> RequestHeaders(const IHttpHeader* callerHeaders,
                                          int64_t resumeFrom) const;
  TSendResult SendRequest(http::TTransportRequest& request, uint32_t attempts,
                          const http::TConnection& connection,
                          const std::function<bool()>& onResponse,
                          const std::function<bool(const char*, size_t)>& onData);
  bool HttpRequest(const std::string& method, const std::string& url, TStream* response,
                   TStream* body, IHttpHeader* responseHeaders, const IHttpHeader* requestHeaders);

  THttpFlavour FFlavour;
  std::string FAgent;
  THttpAccessType FAccessType = hatUseIEConfig;
  uint32_t FTimeOut = 0;
  uint32_t FConnectTimeOut = 0;
  std::string FProxy;
  std::string FProxyUser;
  std::string FProxyPassword;
  int64_t FMaxDownloadSize = 0;
  uint32_t FDownloadBufferSize = 0;
  uint32_t FDownloadRequestTimes = 0;
  uint32_t FDownloadRetryTimes = 0;
  bool FResumeBrokenTransfer = false;
  TOnResumeBrokenTransfer FOnResumeBrokenTransfer;
  std::string FLastError;
};

// The process's client, made on first use with the flavour chosen by InitHttpClientUnit (the
// shell's when none was chosen). Not safe against two threads making it at once.
IHttpClientPtr SharedHttpClient();

// A program's start-up: the flavour of its shared client, and TEMP as it is now. The installer's
// also runs InitHttpClient on the registry.
void InitHttpClientUnit(THttpFlavour flavour);

// The current user's Internet Settings value "SecureProtocols" as the installer's start-up reads
// and writes it.
class ISecureProtocolsStore {
public:
  virtual ~ISecureProtocolsStore() = default;
  // False when the Internet Settings key is missing; a missing value reads as 0.
  virtual bool Read(uint32_t& value) = 0;
  virtual bool Write(uint32_t value) = 0;
};

// The store behind it: HKEY_CURRENT_USER
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings" in the registry. A value of
// another type than DWORD is left alone, as a missing key is.
class TRegistrySecureProtocols : public ISecureProtocolsStore {
public:
  bool Read(uint32_t& value) override;
  bool Write(uint32_t value) override;
};

// The installer's start-up step: TLS 1.0, 1.1 and 1.2 enabled for the user.
void InitHttpClient(ISecureProtocolsStore& store);

}  // namespace velmora
