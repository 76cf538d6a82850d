/*
 * Stands in for the account, push, usage-collection and download services over HTTP with
 * cpp-httplib. The constructor loads the data file into TImpl (app keys, users, messages, signing
 * keys, update releases) and binds each route to a TImpl member handler. Start binds the port and
 * runs the listen loop on a thread; Stop ends the loop and joins the thread, then wakes Wait. The
 * account and push handlers check the caller's app signature, and they share state with the
 * test-facing AddMessage, Receipts and Hotspots under one mutex. The download and update handlers
 * read files and the feed without that mutex. The file ends with the Ed25519 key and signing
 * helpers, built on OpenSSL EVP.
 */
#include "DevServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#include <openssl/evp.h>

#include "DesCipher.h"
#include "Paths.h"
#include "ServiceProtocol.h"
#include "Sha1Hex.h"

namespace velmora::devserver {

using nlohmann::json;
using namespace velmora::standins;

struct TDevServer::TImpl {
  httplib::Server Server;
  std::thread Thread;
  std::string Host;
  int Port = 0;

  // Guards the maps and vectors below. It is mutable so const accessors can lock it, and Wait uses
  // it with StoppedChanged.
  mutable std::mutex Lock;
  std::map<std::string, std::string> AppKeys;  // appId -> application key
  json Users = json::array();
  std::map<std::string, json> Sessions;  // token -> the user's entry
  std::vector<json> Messages;
  std::map<std::string, std::int64_t> LastOffsets;  // per business type
  std::vector<TReceipt> Receipts;
  std::vector<std::string> Hotspots;
  std::string DataFolder;
  std::string ToolKey;  // raw Ed25519 private key; no signatures without one
  TUpdateFeed Feed;
  // Written under Lock as well as being atomic, so Wait cannot check the predicate, miss the
  // change and then sleep for ever.
  std::atomic<bool> Stopped{false};
  std::condition_variable StoppedChanged;

  // The caller must hold Lock; the constructor is the exception, as it runs before any thread.
  // msgId is the count plus one, so ids run 1..n in order, which Receipt's range check relies on.
  // Offsets count per bizType: messages of types a, a, b get offsets 1, 2, 1. Missing text fields
  // become "", and isDiscard becomes the string "false".
  std::int64_t AddMessage(json message) {
    const std::string bizType = message.value("bizType", "");
    message["msgId"] = static_cast<std::int64_t>(Messages.size()) + 1;
    message["offset"] = ++LastOffsets[bizType];
    for (const char* member : {"title", "content", "sendTime", "expireTime"})
      if (!message.contains(member)) message[member] = "";
    if (!message.contains("isDiscard")) message["isDiscard"] = "false";
    Messages.push_back(message);
    return message["msgId"].get<std::int64_t>();
  }

  // The generator is per thread and seeded once, so handler threads never share one. Two 64-bit
  // draws are hashed, and the first 32 hex characters become the token.
  std::string NewToken() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return shell::Sha1Hex(std::to_string(random()) + std::to_string(random())).substr(0, 32);
  }

  // expiresIn is always reported as 7200; Sessions stores no time, so a token stays valid until
  // Refresh replaces it.
  json UserInfo(const json& user, const std::string& token) {
    return {{"token", token},
            {"expiresIn", 7200},
            {"loginInfo",
             {{"accountId", user.value("accountId", "")},
              {"loginName", user.value("loginName", "")},
              {"userName", user.value("userName", "")}}}};
  }

  // The caller is the application it says it is when it signs with that application's key.
  bool Signed(const httplib::Request& request) const {
    // An appId with no registered key fails. Otherwise the app-key header must equal Sha1Hex(appId
    // + appKey + timestamp), so appId "a", key "k" and timestamp "1" need Sha1Hex("ak1"). An empty
    // timestamp is always refused.
    const auto key = AppKeys.find(request.get_header_value(kHeaderAppId));
    if (key == AppKeys.end()) return false;
    const std::string timestamp = request.get_header_value(kHeaderTimestamp);
    return !timestamp.empty() &&
           request.get_header_value(kHeaderAppKey) == shell::Sha1Hex(key->first + key->second + timestamp);
  }

  void Login(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Signed(request)) return Answer(response, kCodeUnsigned, "应用未注册或签名不正确");
    // Parsing does not throw here: a malformed body gives a non-object, so name stays empty and
    // matches no user.
    const json body = json::parse(request.body, nullptr, false);
    const std::string name = body.is_object() ? body.value("loginName", "") : "";
    const std::string password = body.is_object() ? body.value("password", "") : "";
    for (const auto& user : Users) {
      // The first user whose name and password both match wins. An empty name never logs in, even
      // if a user entry has an empty name.
      if (name.empty() || user.value("loginName", "") != name || user.value("password", "") != password)
        continue;
      const std::string token = NewToken();
      Sessions[token] = user;
      return Answer(response, kCodeOk, "登录成功", UserInfo(user, token));
    }
    Answer(response, kCodeBadLogin, "用户名或密码错误");
  }

  // A fresh token for a valid one; the old one ends.
  void Refresh(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Signed(request)) return Answer(response, kCodeUnsigned, "应用未注册或签名不正确");
    const auto session = Sessions.find(request.get_header_value(kHeaderToken));
    if (session == Sessions.end()) return Answer(response, kCodeExpired, "登录已失效，请重新登录");
    // The user is copied before erase, because erase invalidates the iterator that holds it.
    const json user = session->second;
    Sessions.erase(session);
    const std::string token = NewToken();
    Sessions[token] = user;
    Answer(response, kCodeOk, "刷新成功", UserInfo(user, token));
  }

  // Messages after the caller's last id; a message with "accountId" only for that account.
  void Fetch(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Signed(request)) return Answer(response, kCodeUnsigned, "应用未注册或签名不正确");
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return Answer(response, kCodeBadRequest, "请求格式不正确");
    // With no "after", every message is returned. The comparison uses msgId, not offset.
    const std::int64_t after = body.value("after", std::int64_t{0});
    const std::string account = body.value("accountName", "");
    json messages = json::array();
    for (const auto& message : Messages) {
      if (message["msgId"].get<std::int64_t>() <= after) continue;
      // accountId is compared as JSON with the string, so a non-string accountId never matches.
      // Messages without accountId go to every caller, including one with no accountName.
      if (message.contains("accountId") && message["accountId"] != account) continue;
      messages.push_back(message);
    }
    Answer(response, kCodeOk, "", {{"messages", messages}});
  }

  void Receipt(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Signed(request)) return Answer(response, kCodeUnsigned, "应用未注册或签名不正确");
    const json body = json::parse(request.body, nullptr, false);
    // The valid ids are exactly 1..Messages.size(), because AddMessage numbers them from the
    // count. A receipt for an unknown id is not recorded.
    const std::int64_t id = body.is_object() ? body.value("msgId", std::int64_t{0}) : 0;
    if (id < 1 || id > static_cast<std::int64_t>(Messages.size()))
      return Answer(response, kCodeNoMessage, "消息不存在");
    Receipts.push_back({id, body.value("receipt", 0), body.value("accountName", "")});
    Answer(response, kCodeOk, "");
  }

  // No signature check. The raw body is stored in arrival order, and the answer is always code 0.
  void Collect(const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Hotspots.push_back(request.body);
    }
    response.set_content(R"({"code":0})", "application/json; charset=utf-8");
  }

  // A file below install/, or its signature.
  void Download(const httplib::Request& request, httplib::Response& response) {
    std::string path = ContainedPath(request.matches[1].str());
    // "a.zip.sig" asks for the signature of "a.zip". A path that is exactly ".sig" (size 4) is not
    // stripped and is served as a plain file.
    const bool signature = path.size() > 4 && path.compare(path.size() - 4, 4, ".sig") == 0;
    if (signature) path.resize(path.size() - 4);
    const std::string file = DataFolder + "install/" + path;
    // 404 for an empty path, a missing file, or a signature request when the data file gave no
    // toolKey.
    if (path.empty() || !FileExists(file) || (signature && ToolKey.empty())) {
      response.status = 404;
      return;
    }
    const std::string bytes = ReadFileBytes(file);
    response.set_content(signature ? SignTool(ToolKey, bytes) : bytes, "application/octet-stream");
  }

  void Update(const httplib::Request& request, httplib::Response& response) {
    TUpdateFeed::TAnswer answer;
    // The Range header is only passed to the feed to note; the answer below is whatever
    // Feed.Answer returns.
    if (request.has_header("Range")) Feed.NoteRange(request.get_header_value("Range"));
    if (!Feed.Answer(request.matches[1].str(), answer)) {
      response.status = 404;
      return;
    }
    // A rate of zero or less sends the whole body at once.
    if (answer.BytesPerSecond <= 0) return response.set_content(answer.Body, "application/octet-stream");
    // Slowly, a tenth of a second's bytes at a time, so that a download can be broken off midway.
    const auto body = std::make_shared<std::string>(std::move(answer.Body));
    // One step is a tenth of a second's bytes, at least 1. For example, 50000 B/s gives 5000 bytes
    // per 100 ms, and 5 B/s gives 0, raised to 1.
    const size_t step = static_cast<size_t>(std::max<std::int64_t>(answer.BytesPerSecond / 10, 1));
    response.set_content_provider(body->size(), "application/octet-stream",
                                  [body, step](size_t offset, size_t length, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    return sink.write(body->data() + offset, std::min(length, step));
                                  });
  }

  // "data" is left out when it is empty. Receipt's answer, for example, is just
  // {"code":…,"msg":""}.
  static void Answer(httplib::Response& response, int code, const std::string& msg,
                     json data = json::object()) {
    json answer = {{"code", code}, {"msg", msg}};
    if (!data.empty()) answer["data"] = std::move(data);
    response.set_content(answer.dump(), "application/json; charset=utf-8");
  }
};

// Throws std::runtime_error before any route exists if the file is missing or not a JSON object.
TDevServer::TDevServer(const std::string& dataFolder) : impl_(std::make_unique<TImpl>()) {
  const std::string path = IncludeTrailingPathDelimiter(dataFolder) + kDataFileName;
  if (!FileExists(path)) throw std::runtime_error("no data file " + path);
  const json data = json::parse(ReadFileBytes(path), nullptr, false);
  if (!data.is_object()) throw std::runtime_error(path + " is not a JSON object");
  // Assignment into the map means that if two apps share an appId, the later key wins. An app
  // without appId is registered under "".
  for (const auto& app : data.value("apps", json::array()))
    impl_->AppKeys[app.value("appId", "")] = app.value("appKey", "");
  impl_->Users = data.value("users", json::array());
  // Messages from the file go through AddMessage, so they get ids and offsets in the same way as
  // messages added later.
  for (const auto& message : data.value("messages", json::array())) impl_->AddMessage(message);
  impl_->DataFolder = IncludeTrailingPathDelimiter(dataFolder);
  if (const std::string key = data.value("toolKey", ""); !key.empty()) impl_->ToolKey = Base64Decode(key);
  if (const std::string key = data.value("updateKey", ""); !key.empty()) impl_->Feed.SetKey(Base64Decode(key));
  for (const auto& update : data.value("updates", json::array())) {
    TUpdateRelease release;
    release.ProductCode = update.value("productCode", "");
    release.Version = update.value("version", "");
    release.MinVersion = update.value("minVersion", "");
    const std::string folder = update.value("folder", "");
    // rfind('/', 0) == 0 is a prefix test: "/srv/r1" is used as is, while "r1" becomes DataFolder
    // + "r1/". An empty folder resolves to the data folder itself.
    release.Folder = IncludeTrailingPathDelimiter(folder.rfind('/', 0) == 0 ? folder : impl_->DataFolder + folder);
    release.Files = update.value("files", std::map<std::string, std::string>{});
    impl_->Feed.Publish(release);
  }

  auto& server = impl_->Server;
  // Turns a TImpl member-function pointer into an httplib handler. impl_ is read when a request
  // arrives, not when the route is registered.
  const auto route = [this](void (TImpl::*handler)(const httplib::Request&, httplib::Response&)) {
    return [this, handler](const httplib::Request& rq, httplib::Response& rs) {
      (impl_.get()->*handler)(rq, rs);
    };
  };
  server.Post(std::string(kAccountRoot) + kAccountLogin, route(&TImpl::Login));
  server.Post(std::string(kAccountRoot) + kAccountRefresh, route(&TImpl::Refresh));
  server.Post(std::string(kPushRoot) + kPushFetch, route(&TImpl::Fetch));
  server.Post(std::string(kPushRoot) + kPushReceipt, route(&TImpl::Receipt));
  server.Post("/hawk/grab/velmoracommon.htm", route(&TImpl::Collect));
  // The (.+) group becomes request.matches[1], the path the handler serves.
  server.Get("/install/(.+)", route(&TImpl::Download));
  server.Get("/update/(.+)", route(&TImpl::Update));
}

TDevServer::~TDevServer() { Stop(); }

// A port of 0 lets httplib choose one and return it. A fixed port is returned when binding
// succeeds and -1 when it fails. Any result of 0 or less is stored and returned as 0.
int TDevServer::Start(const std::string& host, int port) {
  impl_->Host = host;
  impl_->Port = port == 0 ? impl_->Server.bind_to_any_port(host)
                          : (impl_->Server.bind_to_port(host, port) ? port : -1);
  if (impl_->Port <= 0) return impl_->Port = 0;
  impl_->Thread = std::thread([this] { impl_->Server.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would wait for ever.
  for (int i = 0; i < 2500 && !impl_->Server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return impl_->Port;
}

void TDevServer::Wait() {
  std::unique_lock<std::mutex> guard(impl_->Lock);
  // Returns only after Stop has set Stopped; spurious wake-ups are absorbed by the predicate.
  impl_->StoppedChanged.wait(guard, [this] { return impl_->Stopped.load(); });
}

// Also runs from the destructor. A second call finds the thread no longer joinable and only sets
// the flag and notifies again.
void TDevServer::Stop() {
  impl_->Server.stop();
  if (impl_->Thread.joinable()) impl_->Thread.join();
  {
    std::lock_guard<std::mutex> guard(impl_->Lock);
    impl_->Stopped = true;
  }
  impl_->StoppedChanged.notify_all();
}

std::string TDevServer::BaseUrl() const {
  return "http://" + impl_->Host + ":" + std::to_string(impl_->Port);
}

// The text is parsed before locking; json::parse throws on malformed text, and then nothing is
// added.
std::int64_t TDevServer::AddMessage(const std::string& messageJson) {
  json message = json::parse(messageJson);
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->AddMessage(std::move(message));
}

std::vector<std::string> TDevServer::Hotspots() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Hotspots;
}

// Ed25519 raw private and public keys are 32 bytes each, so both strings are sized up front; the
// key object is freed before returning.
TToolKey NewToolKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) throw std::runtime_error("no Ed25519 key");
  TToolKey pair;
  size_t size = 32;
  pair.PrivateKey.resize(size);
  EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(pair.PrivateKey.data()), &size);
  size = 32;
  pair.PublicKey.resize(size);
  EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pair.PublicKey.data()), &size);
  EVP_PKEY_free(key);
  return pair;
}

// An Ed25519 signature is always 64 bytes. Ed25519 signs in one shot with EVP_DigestSign and no
// digest. A key that OpenSSL rejects leaves key null, and the call throws after freeing whatever
// was created.
std::string SignTool(const std::string& privateKey, const std::string& data) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(privateKey.data()), privateKey.size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  size_t size = signature.size();
  const bool signed_ = key && context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                      reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!signed_) throw std::runtime_error("the tool archive could not be signed");
  return signature;
}

// Hands out the feed itself without taking Lock, which is the same way the Update handler uses it.
TUpdateFeed& TDevServer::Updates() { return impl_->Feed; }

std::vector<TReceipt> TDevServer::Receipts() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Receipts;
}

}  // namespace velmora::devserver
