/*
 * Runs a cpp-httplib server on a background thread, with every request passing through
 * TImpl::Dispatch. Dispatch records the request, then either calls a handler route or serves a
 * generated file. File bodies come from FileBytes through content providers that can answer short,
 * cut the connection, stall or pause between chunks. One mutex guards the routes, the request
 * record and the stall flags. OpenSSL supplies the MD5 used by Digest authentication, the SHA-256
 * used to check downloads, and the self-signed certificate of a secure server.
 */
#include "HttpTestServer.h"

#include "Sandbox.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

namespace {

// The body is produced in pieces of this size, and each piece is where a stall check and the
// ChunkDelayMs pause happen.
constexpr size_t kChunk = 64 * 1024;

// Mixes a 64-bit value so that neighbouring inputs give unrelated words; FileBytes calls it once
// per 8-byte word of a file.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Compares ASCII letters without regard to case. The cast to unsigned char keeps std::tolower
// defined for bytes above 127.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Writes two lowercase hex digits per byte, so {0x0a, 0xff} gives "0aff"; pair has room for
// snprintf's terminator.
std::string Hex(const unsigned char* bytes, unsigned size) {
  std::string out;
  char pair[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

// Owns one EVP digest context: Update may be called any number of times, then HexFinal finishes
// the digest.
class TDigest {
public:
  explicit TDigest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_, md, nullptr);
  }
  ~TDigest() { EVP_MD_CTX_free(ctx_); }
  void Update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  std::string HexFinal() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(ctx_, out, &size);
    return Hex(out, size);
  }

private:
  EVP_MD_CTX* ctx_;
};

std::string Md5Hex(const std::string& text) {
  TDigest d(EVP_md5());
  d.Update(text);
  return d.HexFinal();
}

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// Parameters of a Digest authorization: name="value" or name=value, separated by commas.
std::map<std::string, std::string> DigestParams(std::string_view text) {
  // A later parameter with the same name overwrites an earlier one. Text without a further '='
  // ends the parse.
  std::map<std::string, std::string> params;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name(text.substr(i, eq - i));
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      size_t close = text.find('"', i + 1);
      // An unclosed quote takes the rest of the text as the value.
      value = std::string(text.substr(i + 1, close - i - 1));
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      size_t comma = text.find(',', i);
      value = std::string(text.substr(i, comma - i));
      i = comma == std::string_view::npos ? text.size() : comma;
    }
    params[name] = value;
  }
  return params;
}

constexpr const char* kRealm = "velmora";
// The only nonce accepted: DigestValid rejects an answer carrying any other.
constexpr const char* kNonce = "5f2b9c0e8d7a4e31";

// Recomputes the expected response from the stored user and password. HA1 covers user, realm and
// password, and HA2 covers the method and the uri the client sent. With qop, the hash also takes
// nc, cnonce and qop; without it, only HA1, nonce and HA2. Looking up a missing parameter yields
// an empty string.
bool DigestValid(const TTestFile& file, const TTestRequest& request) {
  std::string auth = request.Header("Authorization");
  if (auth.rfind("Digest ", 0) != 0) return false;
  // Seven characters skip the "Digest " prefix, which must match exactly, case included.
  auto p = DigestParams(std::string_view(auth).substr(7));
  if (p["username"] != file.User || p["realm"] != kRealm || p["nonce"] != kNonce) return false;
  std::string ha1 = Md5Hex(file.User + ":" + kRealm + ":" + file.Password);
  std::string ha2 = Md5Hex(request.Method + ":" + p["uri"]);
  std::string expected = p.count("qop") ? Md5Hex(ha1 + ":" + kNonce + ":" + p["nc"] + ":" +
                                                 p["cnonce"] + ":" + p["qop"] + ":" + ha2)
                                        : Md5Hex(ha1 + ":" + kNonce + ":" + ha2);
  return p["response"] == expected;
}

// A fresh key and a self-signed certificate for 127.0.0.1, written as PEM files.
void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  // The certificate is valid from an hour before now to a day after. It is self-signed because the
  // issuer is set to its own subject and it is signed with its own key.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

std::unique_ptr<httplib::Server> MakeServer(bool secure) {
  if (!secure) return std::make_unique<httplib::Server>();
  // Each secure server writes its own numbered certificate and key, so servers made at the same
  // time do not overwrite each other's files.
  static std::atomic<int> serial{0};
  std::string base = SandboxRoot() + "tls-" + std::to_string(++serial);
  WriteSelfSignedCertificate(base + ".crt", base + ".key");
  return std::make_unique<httplib::SSLServer>((base + ".crt").c_str(), (base + ".key").c_str());
}

}  // namespace

std::string TTestRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameName(n, name)) return v;
  return {};
}

struct HttpTestServer::TImpl {
  // Holds the per-path state that GETs use up: BreaksLeft, ShortLeft and StallArmed. Sent is
  // shared with the content providers, which add to it without taking the lock.
  struct TFileRoute {
    TTestFile File;
    int BreaksLeft = 0;
    int ShortLeft = 0;
    bool StallArmed = false;
    std::shared_ptr<std::atomic<int64_t>> Sent = std::make_shared<std::atomic<int64_t>>(0);
  };

  // Server binds to *ServerPtr, so ServerPtr must stay declared before Server.
  explicit TImpl(bool secure) : ServerPtr(MakeServer(secure)), Server(*ServerPtr), Secure(secure) {}

  std::unique_ptr<httplib::Server> ServerPtr;
  httplib::Server& Server;
  bool Secure;
  std::thread Thread;
  int Port = 0;

  mutable std::mutex Lock;
  std::condition_variable StallChanged;
  bool Stalled = false;
  bool StallReleased = false;
  std::map<std::string, TFileRoute> Files;
  std::map<std::string, std::function<void(const TTestRequest&, TTestResponse&)>> Handlers;
  std::vector<TTestRequest> Requests;

  // Every request is recorded before routing. The handler is copied and the lock released before
  // calling it, so a handler may call the server's own methods without deadlock. A file is served
  // with the lock still held, so its route counters change under it.
  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    TTestRequest request{req.method, req.path, req.target, req.body, {}};
    for (const auto& [name, value] : req.headers) request.Headers.emplace_back(name, value);
    std::unique_lock<std::mutex> guard(Lock);
    Requests.push_back(request);
    if (auto h = Handlers.find(req.path); h != Handlers.end()) {
      auto handler = h->second;
      guard.unlock();
      TTestResponse response;
      handler(request, response);
      res.status = response.Status;
      for (const auto& [name, value] : response.Headers) res.set_header(name, value);
      res.set_content(response.Body, response.ContentType.c_str());
      return;
    }
    auto f = Files.find(req.path);
    if (f == Files.end()) {
      res.status = 404;
      res.set_content("not here", "text/plain");
      return;
    }
    ServeFile(f->second, request, res);
  }

  // Only the route's counters are changed here; the body is sent later by the providers, outside
  // the lock.
  void ServeFile(TFileRoute& route, const TTestRequest& request, httplib::Response& res) {
    const TTestFile file = route.File;
    if (!file.Challenges.empty() && !DigestValid(file, request)) {
      res.status = 401;
      for (const auto& c : file.Challenges) res.headers.emplace("WWW-Authenticate", c);
      res.set_content("unauthorized", "text/plain");
      return;
    }
    if (file.LastModified) res.set_header("Last-Modified", HttpDate(file.LastModified));
    res.set_header("Accept-Ranges", "bytes");
    bool head = request.Method == "HEAD";
    int64_t breakAfter = -1;
    bool stall = false;
    int64_t size = head && file.HeadSize >= 0 ? file.HeadSize : file.Size;
    // With ShortGets=2 and ShortSize=1000, the first two GETs announce 1000 bytes and the third
    // announces Size. HEAD requests use up nothing.
    if (!head && route.ShortLeft > 0) {
      --route.ShortLeft;
      size = file.ShortSize;
    }
    if (!head) {
      if (route.BreaksLeft > 0) {
        --route.BreaksLeft;
        breakAfter = file.BreakAfter;
      }
      // The flag is read through a pointer in WaitAtStall, so the first request that reaches
      // StallAt disarms it for the others.
      stall = route.StallArmed;
    }
    auto sent = route.Sent;
    auto stallArmed = &route.StallArmed;
    auto provide = [this, file, breakAfter, stall, sent, stallArmed, served = int64_t(0)](
                       size_t offset, httplib::DataSink& sink) mutable {
      // Waits before the chunk that would reach StallAt. With StallAt=100000, the chunk at offset
      // 0 passes (65536 is not above 100000), and the one at 65536 stalls (131072 is above it).
      if (stall && file.StallAt >= 0 &&
          static_cast<int64_t>(offset) + int64_t(kChunk) > file.StallAt)
        WaitAtStall(*stallArmed);
      if (file.ChunkDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(file.ChunkDelayMs));
      int64_t n = std::min<int64_t>(int64_t(kChunk), file.Size - int64_t(offset));
      if (breakAfter >= 0) {
        // Returning false ends the transfer, which cuts the connection. With BreakAfter=100000,
        // the second piece is cut to 34464 bytes and the third call stops.
        if (served >= breakAfter) return false;
        n = std::min(n, breakAfter - served);
      }
      // Bytes depend on the absolute offset, so a range gets the same bytes as that part of the
      // whole body.
      std::string bytes = FileBytes(file.Seed, int64_t(offset), n);
      if (!sink.write(bytes.data(), bytes.size())) return false;
      served += n;
      *sent += n;
      return true;
    };
    if (!file.ContentLength) {
      res.set_chunked_content_provider(
          "application/octet-stream",
          [file, provide](size_t offset, httplib::DataSink& sink) mutable {
            // Without a length, the end is signalled by calling sink.done() once the offset
            // reaches Size.
            if (int64_t(offset) >= file.Size) {
              sink.done();
              return true;
            }
            return provide(offset, sink);
          });
      return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [provide](size_t offset, size_t, httplib::DataSink& sink) mutable {
                               return provide(offset, sink);
                             });
  }

  // Disarms the route under the lock, so only one request stalls. It then wakes WaitForStall and
  // blocks until ReleaseStall sets StallReleased.
  void WaitAtStall(bool& armed) {
    std::unique_lock<std::mutex> guard(Lock);
    if (!armed) return;
    armed = false;
    Stalled = true;
    StallChanged.notify_all();
    StallChanged.wait(guard, [this] { return StallReleased; });
  }
};

HttpTestServer::HttpTestServer(bool secure) : impl_(std::make_unique<TImpl>(secure)) {
  // One dispatcher serves GET, POST, PUT and DELETE on every path.
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->Dispatch(req, res);
  };
  // A short answer is a whole answer: the range it was asked for is dropped.
  impl_->Server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // Runs before ranges are answered; clearing them makes a short GET answer 200 with its
    // ShortSize bytes instead of a partial answer. Unhandled lets normal routing go on.
    std::lock_guard<std::mutex> guard(impl_->Lock);
    auto f = impl_->Files.find(req.path);
    if (f != impl_->Files.end() && f->second.ShortLeft > 0 && req.method == "GET")
      const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  impl_->Server.Get(".*", dispatch);
  impl_->Server.Post(".*", dispatch);
  impl_->Server.Put(".*", dispatch);
  impl_->Server.Delete(".*", dispatch);
  impl_->Port = impl_->Server.bind_to_any_port("127.0.0.1");
  if (impl_->Port <= 0) throw std::runtime_error("test server: no loopback port");
  impl_->Thread = std::thread([this] { impl_->Server.listen_after_bind(); });
  // Waits up to about one second for the listener, so that the first request does not race its
  // start; it does not fail if the listener is still not running.
  for (int i = 0; i < 500 && !impl_->Server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpTestServer::~HttpTestServer() {
  // Releasing the stall first lets a provider blocked in WaitAtStall return, so stop and join can
  // finish.
  ReleaseStall();
  impl_->Server.stop();
  impl_->Thread.join();
}

int HttpTestServer::Port() const { return impl_->Port; }

std::string HttpTestServer::Url(const std::string& path) const {
  return (impl_->Secure ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(impl_->Port) + path;
}

void HttpTestServer::AddFile(const std::string& path, const TTestFile& file) {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  // Reuses an existing route for the path, so Sent keeps counting across re-adds, while the other
  // counters are reset from the new file.
  auto& route = impl_->Files[path];
  route.File = file;
  route.BreaksLeft = file.Breaks;
  route.ShortLeft = file.ShortGets;
  route.StallArmed = file.StallAt >= 0;
  // Erasing the handler keeps each path either a file or a handler.
  impl_->Handlers.erase(path);
}

void HttpTestServer::Handle(const std::string& path,
                            std::function<void(const TTestRequest&, TTestResponse&)> handler) {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  impl_->Handlers[path] = std::move(handler);
  // After this, BytesSent for the path returns 0.
  impl_->Files.erase(path);
}

std::vector<TTestRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Requests;
}

int64_t HttpTestServer::BytesSent(const std::string& path) const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  auto f = impl_->Files.find(path);
  // Unknown and handler paths give 0; the atomic load reads what providers added without the lock.
  return f == impl_->Files.end() ? 0 : f->second.Sent->load();
}

// Stalled is set and never cleared here, so after the first stall this returns true at once.
bool HttpTestServer::WaitForStall(int timeoutMs) {
  std::unique_lock<std::mutex> guard(impl_->Lock);
  return impl_->StallChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                      [this] { return impl_->Stalled; });
}

void HttpTestServer::ReleaseStall() {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  impl_->StallReleased = true;
  impl_->StallChanged.notify_all();
}

// File position p falls in word p/8, made by SplitMix from the seed (shifted up 40 bits) xor the
// word index, with byte p%8 taken from the low end. So offset 10 with size 3 takes bytes 2, 3 and
// 4 of word 1, and any range can be made on its own.
std::string HttpTestServer::FileBytes(uint32_t seed, int64_t offset, int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size;) {
    int64_t pos = offset + i;
    uint64_t word = SplitMix((uint64_t(seed) << 40) ^ uint64_t(pos / 8));
    for (int64_t b = pos % 8; b < 8 && i < size; ++b, ++i)
      bytes[static_cast<size_t>(i)] = static_cast<char>(word >> (8 * b));
  }
  return bytes;
}

std::string HttpTestServer::FileSha256(uint32_t seed, int64_t size) {
  TDigest d(EVP_sha256());
  // Hashes in 1 MiB pieces, so memory stays bounded; the result equals the SHA-256 of
  // FileBytes(seed, 0, size).
  for (int64_t offset = 0; offset < size; offset += 1 << 20)
    d.Update(FileBytes(seed, offset, std::min<int64_t>(1 << 20, size - offset)));
  return d.HexFinal();
}

std::string Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  TDigest d(EVP_sha256());
  std::string buffer(1 << 20, '\0');
  // A short last read fails the stream but leaves gcount above zero, so its bytes are still
  // hashed. The next read yields zero and ends the loop.
  while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
    d.Update(std::string_view(buffer.data(), size_t(in.gcount())));
  return d.HexFinal();
}

}  // namespace velmora::testing
