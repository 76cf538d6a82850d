#pragma once
// One HTTP exchange on the transport library: the request as the client composed it, sent as
// often as the client asks, with the answer's status, headers and body handed back.
#include "HttpProxy.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::http {

// The library's error of the last send: its code and text.
struct TSysError {
  int Code = 0;
  std::string Text;
};

// The outcome of opening a connection for a URL: where to send, how, and as whom.
struct TConnection {
  std::string Origin;  // scheme://host:port
  std::string Target;  // path and query, escaped for the request line
  bool Secure = false;
  std::string UserName;
  std::string Password;
  TProxyChoice Proxy;
};

enum TAuthScheme { asNone, asNegotiate, asNtlm, asDigest, asAnyButBasic };

struct TRequestSetup {
  std::string Url;  // scheme://host:port followed by the escaped request target
  std::string Method;
  std::string Agent;
  TProxyChoice Proxy;
  uint32_t ConnectTimeOut = 0;  // ms; 0 leaves the library's default
  uint32_t TimeOut = 0;         // ms without data moving before the exchange is given up; 0: none
  uint32_t BufferSize = 0;      // bytes per read from the network; 0: the library's
  std::vector<std::string> Headers;  // "name:value", sent as they are and nothing else
  const std::string* Body = nullptr;
};

class TTransportRequest {
public:
  // Called once the answer is 200 or 206, before its body; false stops the exchange.
  using TResponseHook = std::function<bool()>;
  // Called for each block of the body; false stops the exchange.
  using TDataHook = std::function<bool(const char* data, size_t size)>;

  enum TOutcome {
    toAnswered,  // a final status was read (the body, if taken, in full)
    toStopped,   // a hook stopped it
    toFailed,    // the library failed; see Error() and BodyStarted()
  };

  // Throws std::runtime_error with the library's text when no handle can be had.
  explicit TTransportRequest(const TRequestSetup& setup);
  ~TTransportRequest();
  TTransportRequest(const TTransportRequest&) = delete;
  TTransportRequest& operator=(const TTransportRequest&) = delete;

  void SetCredentials(TAuthScheme scheme, const std::string& user, const std::string& password,
                      bool forProxy);
  TOutcome Send(const TResponseHook& onResponse, const TDataHook& onData);

  long Status() const { return status_; }
  const std::string& StatusText() const { return statusText_; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
  int64_t ContentLength() const;     // -1 when the answer named none
  std::time_t LastModified() const;  // 0 when the answer named none
  // The schemes the server (or proxy) offered in its challenges, in their order.
  std::vector<std::string> AuthSchemes(bool proxy) const;
  const TSysError& Error() const { return error_; }
  bool BodyStarted() const { return bodyStarted_; }

private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  // False once no byte has moved for the time-out.
  bool Moving(int64_t movedBytes);
  bool StartBody();

  void* curl_ = nullptr;
  void* headerList_ = nullptr;
  char errorBuffer_[256] = {};
  long status_ = 0;
  std::string statusText_;
  std::vector<std::pair<std::string, std::string>> headers_;
  TSysError error_;
  const TResponseHook* onResponse_ = nullptr;
  const TDataHook* onData_ = nullptr;
  bool bodyStarted_ = false;
  bool stopped_ = false;
  bool skipped_ = false;
  uint32_t timeOut_ = 0;
  int64_t movedBytes_ = 0;
  uint64_t lastMove_ = 0;
  bool timedOut_ = false;
  bool cancelled_ = false;
};

}  // namespace velmora::http
