/*
 * Runs the HTTP client on the transport library. A call goes from HttpRequest to
 * CreateInternetConnect, which splits the URL and picks the target, credentials and proxy.
 * RequestHeaders and RequestSetup then build a TTransportRequest, and SendRequest sends it and
 * answers auth challenges. Every failure ends as text in FLastError and a false result; no
 * exception leaves these calls. The flavour fixed at construction steers URL splitting, headers,
 * time-outs, attempts and auth. The unit state is read lazily: g_unitFlavour when SharedHttpClient
 * first runs, and TEMP when UnitTempDir first runs.
 */
#include "HttpClientImpl.h"

#include "DebugOutput.h"
#include "HttpProxy.h"
#include "HttpTransport.h"
#include "HttpUrl.h"
#include "Paths.h"
#include "Registry.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace velmora {

using http::TConnection;
using http::TRequestSetup;
using http::TTransportRequest;

namespace {

// Set first in RequestHeaders, so a caller's own User-Agent header replaces it.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/30.0.1599.101 Safari/537.36";
// Sent only by the installer flavour.
constexpr const char* kInstallerAccept =
    "text/html,application/xhtml+xml,application/xml,application/json;q=0.9,*/*;q=0.8";

constexpr const char* kInternetSettings =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kSecureProtocols = "SecureProtocols";

// Read once, when SharedHttpClient makes its client, so changing it later does not reach that
// client.
THttpFlavour g_unitFlavour = hfShell;

// TEMP as it was when the unit started.
const std::string& UnitTempDir() {
  // Function-local static: TempDir runs once, and every CreateTempFileName reuses its result.
  static const std::string dir = TempDir();
  return dir;
}

// Builds a random braced GUID of 38 characters with 8-4-4-4-12 hex digits, so the 40-byte buffer
// fits it with its terminator.
std::string NewGuidText() {
  std::random_device random;
  uint32_t words[4];
  for (auto& w : words) w = random();
  words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u;  // version 4
  words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u;  // RFC 4122 variant
  char text[40];
  // words[1] gives the second and third groups, and words[2] the fourth group plus the first four
  // digits of the last; words[3] supplies the last eight.
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%04X%08X}", words[0], words[1] >> 16,
                words[1] & 0xFFFF, words[2] >> 16, words[2] & 0xFFFF, words[3]);
  return text;
}

// For example, status 404 with text "Not Found" gives "[404]Not Found".
std::string StatusError(const TTransportRequest& request) {
  return "[" + std::to_string(request.Status()) + "]" + request.StatusText();
}

// The first scheme offered that the client speaks, in the order it prefers them; never Basic.
http::TAuthScheme ChooseScheme(const std::vector<std::string>& offered) {
  // The outer loop runs over preference. So a server offering NTLM before Negotiate still gets
  // Negotiate, and names compare with SameText.
  for (auto [name, scheme] : {std::pair{"Negotiate", http::asNegotiate},
                              std::pair{"NTLM", http::asNtlm}, std::pair{"Digest", http::asDigest}})
    for (const auto& o : offered)
      if (SameText(o, name)) return scheme;
  // Leaves schemeChosen false in SendRequest, so a later 401 or 407 answer is looked at again.
  return http::asNone;
}

}  // namespace

// ---- TMemoryStream ----

void TMemoryStream::SetSize(int64_t size) {
  // A negative size clamps to 0. The position is pulled back so it never lies past the end, which
  // Read's subtraction relies on.
  FData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  FPosition = std::min(FPosition, FData.size());
}

size_t TMemoryStream::Read(char* buffer, size_t count) {
  // Copies at most what is left after the position; at the end n is 0, the stream's end signal.
  size_t n = std::min(count, FData.size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += n;
  return n;
}

void TMemoryStream::Write(const char* data, size_t count) {
  // Grows the string only when writing past its end and overwrites in place otherwise: "XY" at
  // position 2 of "abcd" gives "abXY".
  if (FPosition + count > FData.size()) FData.resize(FPosition + count);
  std::memcpy(FData.data() + FPosition, data, count);
  FPosition += count;
}

// ---- THttpClient: configuration ----

THttpClient::THttpClient(THttpFlavour flavour) : FFlavour(flavour) { Clear(); }

void THttpClient::Clear() {
  // Resets every setting but leaves FLastError and FDownloadRetryTimes alone. The constructor
  // calls it, so these defaults are the starting values: 2097152000 bytes is 2000 MiB, and the
  // buffer is 128 KiB.
  FAgent = ExtractFileName(ProgramPath());
  FAccessType = hatUseIEConfig;
  FTimeOut = 60000;
  FConnectTimeOut = 5000;
  FProxy.clear();
  FProxyUser.clear();
  FProxyPassword.clear();
  FMaxDownloadSize = 2097152000;
  FDownloadBufferSize = 131072;
  FDownloadRequestTimes = FFlavour == hfShell ? 2 : 1;
  FResumeBrokenTransfer = false;
  FOnResumeBrokenTransfer = nullptr;
}

IHttpClientPtr THttpClient::Clone() const {
  // Copies every setting and the resume handler; the installer's copy also keeps the last error.
  // The retry count always restarts at 0.
  auto copy = std::make_shared<THttpClient>(*this);
  copy->FDownloadRetryTimes = 0;
  if (FFlavour == hfShell) copy->FLastError.clear();
  return copy;
}

bool THttpClient::CrackUrl(const std::string& url, TURLParts& parts) {
  // Plain split, without the decoding or escaping that PrepareUrl applies for the flavour.
  return http::SplitUrl(url, parts);
}

std::string THttpClient::CreateTempFileName(const std::string& extension) {
  // The file is not created here; the name is kept unique only by the random GUID.
  return UnitTempDir() + NewGuidText() + extension;
}

// ---- THttpClient: connection and sending ----

bool THttpClient::PrepareUrl(const std::string& url, TURLParts& parts) const {
  return FFlavour == hfShell ? http::SplitDecodedUrl(url, parts) : http::SplitUrl(http::EncodeNonAscii(url), parts);
}


bool THttpClient::CreateInternetConnect(const std::string& url, TConnection& connection,
                                        std::string& error) {
  // Fills the connection in order: origin and target, then credentials, then proxy. Any exception
  // becomes an error text and false.
  try {
    if (url.empty()) {
      error = "URL地址为空！";
      return false;
    }
    TURLParts parts;
    try {
      if (!PrepareUrl(url, parts)) {
        error = "解析URL失败！";
        return false;
      }
    } catch (const http::TUrlDecodeError& e) {
      error = e.what();
      return false;
    }
    // FTP and unknown schemes fail here even when the URL split.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      error = "URL类型不是HTTP/HTTPS！";
      return false;
    }
    connection.Secure = SameText(parts.Scheme, "https");
    connection.Origin =
        LowerAscii(parts.Scheme) + "://" + parts.HostName + ":" + std::to_string(parts.Port);
    std::string target = (parts.UrlPath.empty() ? "/" : parts.UrlPath) + parts.ExtraInfo;
    connection.Target = http::EscapeTarget(target, FFlavour == hfShell);

    // The installer lends the client's credentials to a URL only through its named proxy.
    bool lendCredentials = FFlavour == hfShell || FAccessType == hatUseProxy;
    // A name or password in the URL always wins. Each empty part is filled separately from the
    // client's proxy user or password, which the installer does only under hatUseProxy.
    connection.UserName = parts.UserName.empty() && lendCredentials ? FProxyUser : parts.UserName;
    connection.Password =
        parts.Password.empty() && lendCredentials ? FProxyPassword : parts.Password;

    THttpAccessType access = FAccessType;
    // The installer has no library-default mode and falls back to the user's settings.
    if (FFlavour == hfInstaller && access == hatUseWinHttpConfig) access = hatUseIEConfig;
    switch (access) {
      case hatUseIEConfig:
        // The lookup gets the full URL, so automatic configuration can choose per URL.
        connection.Proxy = http::UserProxyFor(connection.Origin + connection.Target);
        break;
      case hatDirectToInternet:
        // An empty choice means no proxy.
        connection.Proxy = {};
        break;
      case hatUseWinHttpConfig:
        connection.Proxy = {http::TProxyChoice::pkLibraryDefault, {}};
        break;
      case hatUseProxy:
        connection.Proxy = http::NamedProxyFor(FProxy, parts.HostName);
        break;
    }
    return true;
  } catch (const std::exception& e) {
    error = std::string("[THttpClient._CreateInternetConnect]") + e.what();
    return false;
  }
}

// Order matters because later SetItem calls replace earlier ones. The defaults go first, then the
// range, then the caller's headers, which can override any of them, including Range.
std::vector<std::string> THttpClient::RequestHeaders(const IHttpHeader* callerHeaders,
                                                     int64_t resumeFrom) const {
  // Each header replaces an earlier one of the same name.
  THttpHeader headers;
  headers.SetItem("User-Agent", kUserAgent);
  if (FFlavour == hfInstaller) headers.SetItem("Accept", kInstallerAccept);
  headers.SetItem("Content-type", "application/octet-stream");
  // Only a positive offset asks for a range: 5000 sends "Range: bytes=5000-", from byte 5000 to
  // the end. HttpRequest always passes 0.
  if (resumeFrom > 0) {
    headers.SetItem("Accept-Ranges", "bytes");
    headers.SetItem("Range", "bytes=" + std::to_string(resumeFrom) + "-");
  }
  if (callerHeaders)
    for (int i = 0; i < callerHeaders->Count(); ++i) {
      // Names are trimmed and blank ones skipped; values pass as GetItemAt returns them.
      std::string name(Trim(callerHeaders->GetName(i)));
      if (!name.empty()) headers.SetItem(name, callerHeaders->GetItemAt(i));
    }
  std::vector<std::string> lines;
  for (int i = 0; i < headers.Count(); ++i)
    lines.push_back(headers.GetName(i) + ":" + headers.GetItemAt(i));
  return lines;
}

TRequestSetup THttpClient::RequestSetup(const TConnection& connection, std::string method,
                                        std::vector<std::string> headers) const {
  TRequestSetup setup;
  // The URL is rebuilt from the escaped target, not taken from the caller's text.
  setup.Url = connection.Origin + connection.Target;
  setup.Method = std::move(method);
  setup.Agent = FAgent;
  setup.Proxy = connection.Proxy;
  setup.Headers = std::move(headers);
  // A zero FTimeOut leaves the setup's own time-outs as they are. Otherwise the installer also
  // connects with FTimeOut and ignores FConnectTimeOut.
  if (FTimeOut != 0) {
    setup.TimeOut = FTimeOut;
    setup.ConnectTimeOut = FFlavour == hfShell ? FConnectTimeOut : FTimeOut;
  }
  return setup;
}

THttpClient::TSendResult THttpClient::SendRequest(
    TTransportRequest& request, uint32_t attempts, const TConnection& connection,
    const std::function<bool()>& onResponse,
    const std::function<bool(const char*, size_t)>& onData) {
  bool haveCredentials = !connection.UserName.empty() || !connection.Password.empty();
  // The installer sets credentials once, before sending, for any scheme but Basic and for the
  // server only (false). The shell waits for a challenge instead.
  if (FFlavour == hfInstaller && haveCredentials)
    request.SetCredentials(http::asAnyButBasic, connection.UserName, connection.Password, false);
  bool schemeChosen = false;
  // Each pass resends the request. HttpRequest passes 1, so there a challenge sets credentials,
  // but the loop ends with srFailed before they are used.
  for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
    switch (request.Send(onResponse, onData)) {
      // A callback asked to stop.
      case TTransportRequest::toStopped:
        return srStopped;
      case TTransportRequest::toFailed:
        // Once body bytes have reached the callback, a failure is not retried.
        if (request.BodyStarted()) return srReadFailed;
        FLastError = "[" + std::to_string(request.Error().Code) + "]" + request.Error().Text;
        continue;
      case TTransportRequest::toAnswered:
        break;
    }
    long status = request.Status();
    // Only 200 and 206 succeed; every other status, other 2xx included, is recorded in FLastError.
    if (status == 200 || status == 206) return srOk;
    FLastError = StatusError(request);
    // The installer repeats on any other status until attempts run out and never picks an auth
    // scheme here.
    if (FFlavour == hfInstaller) continue;
    if (status != 401 && status != 407) return srFailed;
    bool forProxy = status == 407;
    // A scheme is set once, for the server on 401 or the proxy on 407; the next pass resends with
    // it.
    if (!schemeChosen) {
      http::TAuthScheme scheme = ChooseScheme(request.AuthSchemes(forProxy));
      if (scheme != http::asNone) {
        request.SetCredentials(scheme, connection.UserName, connection.Password, forProxy);
        schemeChosen = true;
      }
    }
  }
  // Attempts are used up; FLastError holds the last status or transport error.
  return srFailed;
}

// ---- THttpClient: requests ----

bool THttpClient::HttpRequest(const std::string& method, const std::string& url, TStream* response,
                              TStream* body, IHttpHeader* responseHeaders,
                              const IHttpHeader* requestHeaders) {
  try {
    // Empties the answer stream first so it holds only this request's bytes.
    if (response) response->SetSize(0);
    TConnection connection;
    std::string error;
    if (!CreateInternetConnect(url, connection, error)) {
      FLastError = error;
      return false;
    }
    std::string bodyBytes;
    // Reads the body whole into memory before sending, from the stream's current position.
    if (body) {
      int64_t size = body->Size();
      // A stream that cannot tell its size (-1) throws, and the outer catch turns that into
      // FLastError.
      if (size < 0)
        throw std::logic_error(
            FFlavour == hfShell
                ? "Assertion failure (public\\base\\Http\\HttpClientImpl, line 1823)"
                : "Assertion failure (src\\Tools\\setup\\DownloadUtil\\HttpClientImpl, line 1635)");
      bodyBytes.resize(static_cast<size_t>(size));
      // The second resize keeps only the bytes Read returned, should the stream give fewer than
      // its Size.
      bodyBytes.resize(body->Read(bodyBytes.data(), bodyBytes.size()));
    }

    TRequestSetup setup =
        RequestSetup(connection, UpperAscii(method), RequestHeaders(requestHeaders, 0));
    // request is declared after bodyBytes, so it is destroyed first and never outlives this
    // pointer.
    setup.Body = &bodyBytes;
    std::unique_ptr<TTransportRequest> request;
    try {
      // Only a runtime_error counts as the connection-open failure; other exceptions reach the
      // outer catch.
      request = std::make_unique<TTransportRequest>(setup);
    } catch (const std::runtime_error& e) {
      FLastError = std::string("打开一个Internet连接失败:") + e.what();
      return false;
    }

    std::string writeError;
    // With no response stream the bytes are dropped but reading goes on. A throwing Write keeps
    // its text in writeError and returns false, the only stop request here, which makes srStopped.
    auto onData = [&](const char* data, size_t size) {
      if (!response) return true;
      try {
        response->Write(data, size);
        return true;
      } catch (const std::exception& e) {
        writeError = e.what();
        return false;
      }
    };
    TSendResult sent = SendRequest(
        *request, 1, connection, [] { return true; }, onData);
    // Only srFailed returns before the headers are copied. A caller therefore gets the answer's
    // headers even when the body could not be read or stored.
    if (sent == srFailed) {
      FLastError = "发送请求失败:" + FLastError;
      return false;
    }
    if (responseHeaders) {
      std::string lines;
      // Joined as "name:value" lines and parsed back by FromString, which replaces whatever lines
      // responseHeaders had.
      for (const auto& [name, value] : request->Headers()) lines += name + ":" + value + "\n";
      responseHeaders->FromString(lines);
      responseHeaders->SetLastModified(request->LastModified());
    }
    if (sent == srReadFailed) {
      FLastError = "读取响应报文失败：" + request->Error().Text;
      return false;
    }
    if (sent == srStopped) {
      FLastError = "将响应报文写入流失败：" + writeError;
      return false;
    }
    // Reached only with srOk, a 200 or 206.
    return true;
  } catch (const std::exception& e) {
    FLastError = std::string("[THttpClient._HttpRequest]") + e.what();
    return false;
  }
}

bool THttpClient::Get(const std::string& url, const IHttpHeader* requestHeaders,
                      IHttpHeader* responseHeaders, std::string& responseText) {
  TMemoryStream response;
  bool ok = HttpRequest("GET", url, &response, nullptr, responseHeaders, requestHeaders);
  // The text is handed back even on failure, holding whatever bytes arrived.
  responseText = response.DataString();
  return ok;
}

bool THttpClient::Get(const std::string& url, const IHttpHeader* requestHeaders,
                      IHttpHeader* responseHeaders, TStream& response) {
  return HttpRequest("GET", url, &response, nullptr, responseHeaders, requestHeaders);
}

bool THttpClient::Post(const std::string& url, const IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders, const std::string& requestText,
                       std::string& responseText) {
  return Request("POST", url, requestHeaders, responseHeaders, requestText, responseText);
}

bool THttpClient::Post(const std::string& url, const IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders, TStream& request, std::string& responseText) {
  TMemoryStream response;
  bool ok = HttpRequest("POST", url, &response, &request, responseHeaders, requestHeaders);
  responseText = response.DataString();
  return ok;
}

bool THttpClient::Post(const std::string& url, const IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders, const std::string& requestText,
                       TStream& response) {
  TMemoryStream request(requestText);
  return HttpRequest("POST", url, &response, &request, responseHeaders, requestHeaders);
}

bool THttpClient::Post(const std::string& url, const IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders, TStream& request, TStream& response) {
  return HttpRequest("POST", url, &response, &request, responseHeaders, requestHeaders);
}

bool THttpClient::Request(const std::string& method, const std::string& url,
                          const IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                          const std::string& requestText, std::string& responseText) {
  TMemoryStream request(requestText);
  TMemoryStream response;
  bool ok = HttpRequest(method, url, &response, &request, responseHeaders, requestHeaders);
  responseText = response.DataString();
  return ok;
}

bool THttpClient::Head(const std::string& url, const IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders) {
  // No stream is passed, so any body bytes are dropped.
  return HttpRequest("HEAD", url, nullptr, nullptr, responseHeaders, requestHeaders);
}

bool THttpClient::TestConnection(const std::string& url, const IHttpHeader* requestHeaders) {
  // True only for a 200 or 206 answer to HEAD; the answer's headers are not kept.
  return Head(url, requestHeaders, nullptr);
}

// ---- unit ----

IHttpHeaderPtr NewHttpHeader() { return std::make_shared<THttpHeader>(); }

IHttpClientPtr SharedHttpClient() {
  static const IHttpClientPtr client = std::make_shared<THttpClient>(g_unitFlavour);
  return client;
}

void InitHttpClientUnit(THttpFlavour flavour) {
  g_unitFlavour = flavour;
  // Called only to trigger the first-call capture in UnitTempDir.
  UnitTempDir();
  if (flavour == hfInstaller) {
    TRegistrySecureProtocols store;
    InitHttpClient(store);
  }
}

bool TRegistrySecureProtocols::Read(uint32_t& value) {
  try {
    // Opened read-only; a missing key and a registry error both give false.
    auto key = RegistryKey::Open(RegRoot::CurrentUser, kInternetSettings, RegAccess::Read);
    if (!key) return false;
    value = key->ReadDWord(kSecureProtocols, 0);
    return true;
  } catch (const RegistryError&) {
    return false;
  }
}

bool TRegistrySecureProtocols::Write(uint32_t value) {
  try {
    // Opened without the read-only access that Read asks for.
    auto key = RegistryKey::Open(RegRoot::CurrentUser, kInternetSettings);
    if (!key) return false;
    key->WriteDWord(kSecureProtocols, value);
    return true;
  } catch (const RegistryError&) {
    return false;
  }
}

void InitHttpClient(ISecureProtocolsStore& store) {
  constexpr uint32_t kTls10To12 = 0x80 | 0x200 | 0x800;
  uint32_t protocols = 0;
  // Nothing is written when the value cannot be read or already has all three bits.
  if (!store.Read(protocols) || (protocols & kTls10To12) == kTls10To12) return;
  // Keeps the other bits and adds the three, e.g. 0xA0 becomes 0xAA0. A failed write is only
  // logged, and start-up goes on.
  if (!store.Write(protocols | kTls10To12))
    OutputDebugString("[_InitHttpClient]设置Internet 安全选项失败！");
}

}  // namespace velmora
