/*
 * Wraps one libcurl easy handle per TTransportRequest. The constructor applies the setup (URL,
 * proxy, method, body, headers, time-outs) and installs header, write and progress callbacks that
 * point back at the object. Send runs the exchange synchronously: a success answer calls the
 * response hook once, at its first body byte or when it has no body, and then passes each chunk to
 * the data hook. Send reports the outcome as answered, stopped, or failed with a code and a text.
 * CancelHttpRequests sets a process-wide flag that makes running and later exchanges fail.
 */
#include "HttpTransport.h"

#include "Clock.h"
#include "Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace velmora::http {

namespace {

CURL* Handle(void* p) { return static_cast<CURL*>(p); }

// Only ever set, never cleared, so cancellation lasts for the rest of the process.
std::atomic<bool> g_cancelled{false};
constexpr const char* kCancelledText = "the request was cancelled: the program is ending";

void InitLibraryOnce() {
  // Initialises once. A failed code is kept, so every later construction throws again.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    std::string_view n(line);
    n = Trim(n.substr(0, n.find(':')));
    if (SameText(n, name)) return true;
  }
  return false;
}

// 206 is the answer to a range request.
bool IsSuccess(long status) { return status == 200 || status == 206; }

long CurlAuth(TAuthScheme scheme) {
  switch (scheme) {
    case asNegotiate:
      return CURLAUTH_NEGOTIATE;
    case asNtlm:
      return CURLAUTH_NTLM;
    case asDigest:
      return CURLAUTH_DIGEST;
    case asAnyButBasic:
      return CURLAUTH_NEGOTIATE | CURLAUTH_NTLM | CURLAUTH_DIGEST;
    case asNone:
      break;
  }
  return CURLAUTH_NONE;
}

}  // namespace

TTransportRequest::TTransportRequest(const TRequestSetup& setup) {
  InitLibraryOnce();
  curl_ = curl_easy_init();
  if (!curl_) throw std::runtime_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  CURL* c = Handle(curl_);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_);
  // Keeps libcurl from using signals, which it otherwise may use for name-resolve time-outs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, setup.Url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Without this, CURLINFO_FILETIME_T has no server time to give LastModified.
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, setup.Agent.c_str());
  // The server's certificate is always checked; these are the library's defaults, said aloud.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

  switch (setup.Proxy.Kind) {
    case TProxyChoice::pkLibraryDefault:
      break;
    case TProxyChoice::pkDirect:
      // An empty proxy disables proxies, including any from the environment.
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      break;
    case TProxyChoice::pkProxy:
      curl_easy_setopt(c, CURLOPT_PROXY, setup.Proxy.Proxy.c_str());
      // An empty list means no host bypasses the chosen proxy.
      curl_easy_setopt(c, CURLOPT_NOPROXY, "");
      break;
  }

  if (setup.ConnectTimeOut)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(setup.ConnectTimeOut));
  // Also without a time-out: the progress is where a cancelled exchange learns it must stop.
  timeOut_ = setup.TimeOut;
  // Progress callbacks run only when this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_xferinfo_callback onProgress = [](void* self, curl_off_t, curl_off_t received, curl_off_t,
                                         curl_off_t sent) {
    // Sums both directions, so uploads also count as movement. A non-zero return makes libcurl
    // abort the transfer.
    return static_cast<TTransportRequest*>(self)->Moving(received + sent) ? 0 : 1;
  };
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);

  if (setup.BufferSize)
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE,
                     std::clamp<long>(long(setup.BufferSize), 1024L, long(CURL_MAX_READ_SIZE)));

  if (setup.Method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (setup.Method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (setup.Method == "POST")
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    else
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, setup.Method.c_str());
    // Static, because libcurl keeps only the pointer to the fields, which must stay valid after
    // the constructor returns.
    static const std::string kNoBody;
    const std::string& body = setup.Body ? *setup.Body : kNoBody;
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  }

  // Exactly the client's headers: the library's own defaults are taken back.
  curl_slist* list = nullptr;
  for (const auto& line : setup.Headers) list = curl_slist_append(list, line.c_str());
  for (const char* own : {"Accept", "Expect"})
    if (!HasHeader(setup.Headers, own))
      list = curl_slist_append(list, (std::string(own) + ":").c_str());
  // libcurl does not copy the list, so it is kept until the destructor frees it.
  headerList_ = list;
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TTransportRequest::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TTransportRequest::OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
}

TTransportRequest::~TTransportRequest() {
  curl_easy_cleanup(Handle(curl_));
  curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

void TTransportRequest::SetCredentials(TAuthScheme scheme, const std::string& user,
                                       const std::string& password, bool forProxy) {
  CURL* c = Handle(curl_);
  curl_easy_setopt(c, forProxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, CurlAuth(scheme));
  curl_easy_setopt(c, forProxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, forProxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, password.c_str());
}

TTransportRequest::TOutcome TTransportRequest::Send(const TResponseHook& onResponse,
                                                    const TDataHook& onData) {
  // The hooks are held by address and are valid only during this call. Every per-exchange field is
  // reset, so Send can run again on the same request.
  onResponse_ = &onResponse;
  onData_ = &onData;
  status_ = 0;
  statusText_.clear();
  headers_.clear();
  error_ = {};
  errorBuffer_[0] = '\0';
  bodyStarted_ = stopped_ = skipped_ = timedOut_ = cancelled_ = false;
  movedBytes_ = 0;
  lastMove_ = TickCount64();

  CURLcode rc = g_cancelled ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(Handle(curl_));
  // Cancellation takes precedence over a stop by the hooks, and a stop over a stall time-out.
  if (g_cancelled || cancelled_) {
    error_.Code = CURLE_ABORTED_BY_CALLBACK;
    error_.Text = kCancelledText;
    return toFailed;
  }
  if (stopped_) return toStopped;
  if (timedOut_) {
    error_.Code = CURLE_OPERATION_TIMEDOUT;
    error_.Text =
        "Operation timed out after " + std::to_string(timeOut_) + " milliseconds without data";
    return toFailed;
  }
  // A write error after refusing a body that was not a success still counts as an answer; the
  // caller reads the status.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && skipped_)) {
    // A success with no body, such as a HEAD, still calls the response hook once.
    if (rc == CURLE_OK && !bodyStarted_ && IsSuccess(status_) && !StartBody()) return toStopped;
    return toAnswered;
  }
  error_.Code = rc;
  error_.Text = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
  return toFailed;
}

bool TTransportRequest::StartBody() {
  bodyStarted_ = true;
  if (!(*onResponse_)()) {
    stopped_ = true;
    return false;
  }
  return true;
}

size_t TTransportRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<TTransportRequest*>(self);
  // Example: "HTTP/1.1 206 Partial Content" gives status 206 and text "Partial Content"; "HTTP/2
  // 200" gives 200 with no text.
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsText("HTTP/", line)) {  // a new answer (after a redirect or a challenge)
    r->headers_.clear();
    r->statusText_.clear();
    size_t code = line.find(' ');
    size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    r->status_ = code == std::string_view::npos
                     ? 0
                     : std::atol(std::string(line.substr(code + 1, 3)).c_str());
    if (text != std::string_view::npos) r->statusText_ = std::string(Trim(line.substr(text + 1)));
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    r->headers_.emplace_back(std::string(Trim(line.substr(0, colon))),
                             std::string(Trim(line.substr(colon + 1))));
  }
  // Anything but the full count makes libcurl abort.
  return size * count;
}

bool TTransportRequest::Moving(int64_t movedBytes) {
  if (g_cancelled) {
    cancelled_ = true;
    return false;
  }
  uint64_t now = TickCount64();
  // A stall timer: each change in the byte total restarts it. With timeOut_ at 30000, thirty
  // seconds without a new byte fail the exchange.
  if (movedBytes != movedBytes_) {
    movedBytes_ = movedBytes;
    lastMove_ = now;
  } else if (timeOut_ && now - lastMove_ >= timeOut_) {
    timedOut_ = true;
    return false;
  }
  return true;
}

size_t TTransportRequest::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<TTransportRequest*>(self);
  size_t bytes = size * count;
  if (!IsSuccess(r->status_)) {
    // Bodies of redirects and challenges are read past so that the library can follow them;
    // any other is not wanted.
    if (r->status_ / 100 == 3 || r->status_ == 401 || r->status_ == 407) return bytes;
    r->skipped_ = true;
    // Returning 0 makes libcurl end with CURLE_WRITE_ERROR, which Send treats as an answer because
    // skipped_ is set.
    return 0;
  }
  if (!r->bodyStarted_ && !r->StartBody()) return 0;
  if (!(*r->onData_)(data, bytes)) {
    r->stopped_ = true;
    return 0;
  }
  return bytes;
}

int64_t TTransportRequest::ContentLength() const {
  curl_off_t length = -1;
  curl_easy_getinfo(Handle(curl_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // -1 when the server sent no length.
  return length;
}

std::time_t TTransportRequest::LastModified() const {
  curl_off_t time = -1;
  curl_easy_getinfo(Handle(curl_), CURLINFO_FILETIME_T, &time);
  // 0 when the server sent no time.
  return time < 0 ? 0 : static_cast<std::time_t>(time);
}

std::vector<std::string> TTransportRequest::AuthSchemes(bool proxy) const {
  std::vector<std::string> schemes;
  const char* name = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  for (const auto& [key, value] : headers_)
    if (SameText(key, name)) schemes.push_back(value.substr(0, value.find(' ')));
  return schemes;
}

}  // namespace velmora::http

namespace velmora {

void CancelHttpRequests() { http::g_cancelled = true; }

}  // namespace velmora
