#pragma once
// An HTTP server inside the test process on a loopback port: generated files of any size with
// ranges, Last-Modified and with or without Content-Length; answers of a handler's choosing;
// authentication challenges; slow, stalled and broken transfers; and a record of every request.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

using THeaderList = std::vector<std::pair<std::string, std::string>>;

struct TTestRequest {
  std::string Method;
  std::string Path;    // decoded, without the query (absolute when asked through a proxy)
  std::string Target;  // the request line's target as it came
  std::string Body;
  THeaderList Headers;
  // The first header of that name, compared without regard to case; empty when absent.
  std::string Header(std::string_view name) const;
};

struct TTestResponse {
  int Status = 200;
  std::string Body;
  std::string ContentType = "text/plain; charset=utf-8";
  THeaderList Headers;
};

// A file the server makes up from a seed, the same bytes on every request.
struct TTestFile {
  int64_t Size = 0;
  uint32_t Seed = 1;
  std::time_t LastModified = 0;  // no Last-Modified header when 0
  bool ContentLength = true;     // false: sent chunked, with no length
  int64_t HeadSize = -1;         // a different size announced by HEAD
  int64_t ShortSize = -1;        // the first ShortGets GETs answer 200 with only this many bytes,
  int ShortGets = 0;             // whatever range they ask for
  int64_t BreakAfter = -1;       // the connection is cut after this many body bytes ...
  int Breaks = 0;                // ... on this many GETs
  int64_t StallAt = -1;          // the first GET to reach this offset waits for ReleaseStall()
  int ChunkDelayMs = 0;          // pause before each 64 KiB chunk
  // Answered 401 with these WWW-Authenticate values until a Digest answer for User and Password
  // (realm "velmora") comes.
  std::vector<std::string> Challenges;
  std::string User;
  std::string Password;
};

class HttpTestServer {
public:
  // Listening on 127.0.0.1, on a free port; a secure one speaks TLS with a certificate of its own
  // that no one trusts.
  explicit HttpTestServer(bool secure = false);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const;
  std::string Url(const std::string& path) const;  // "http[s]://127.0.0.1:<port>" + path

  // Routes match the request line's path without its query; a later route replaces one.
  void AddFile(const std::string& path, const TTestFile& file);
  void Handle(const std::string& path,
              std::function<void(const TTestRequest&, TTestResponse&)> handler);

  std::vector<TTestRequest> Requests() const;
  // Body bytes sent for a file route so far.
  int64_t BytesSent(const std::string& path) const;
  // True once a GET waits at its file's StallAt (within the time given).
  bool WaitForStall(int timeoutMs);
  void ReleaseStall();

  // The bytes of a generated file.
  static std::string FileBytes(uint32_t seed, int64_t offset, int64_t size);
  static std::string FileSha256(uint32_t seed, int64_t size);

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The hex SHA-256 of a file's bytes.
std::string Sha256OfFile(const std::string& path);

}  // namespace velmora::testing
