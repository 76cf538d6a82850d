#pragma once
// The development service: plays the maker's account service, push service, usage collection and
// download server on a local port for the demo and the tests, from the data file
// "devserver.json" of its data folder. Downloads are the files below the folder's "install/",
// each with its Ed25519 signature at the same address with ".sig" appended, signed with the data
// file's "toolKey" (Base64 of the raw private key). The product update feed (UpdateFeed.h) signs
// with "updateKey" and serves the releases of "updates": [{"productCode", "version",
// "minVersion", "folder" (below the data folder unless absolute), "files": {path: text}}].
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UpdateFeed.h"

namespace velmora::devserver {

// The data file's name in the data folder.
inline constexpr const char* kDataFileName = "devserver.json";

struct TReceipt {
  std::int64_t MsgId = 0;
  std::int32_t Receipt = 0;
  std::string AccountName;
};

// The development key pair of the tool archive's signature: raw Ed25519 keys.
struct TToolKey {
  std::string PrivateKey;
  std::string PublicKey;
};
TToolKey NewToolKey();
// The Ed25519 signature of `data` under the raw private key.
std::string SignTool(const std::string& privateKey, const std::string& data);

class TDevServer {
public:
  // Reads the data file; std::runtime_error when it is missing or not what it should be.
  explicit TDevServer(const std::string& dataFolder);
  ~TDevServer();
  TDevServer(const TDevServer&) = delete;
  TDevServer& operator=(const TDevServer&) = delete;

  // Listens on the address and port (0: any free one) and serves on a thread of its own; the
  // answer is the port, 0 when it could not listen.
  int Start(const std::string& host = "127.0.0.1", int port = 0);
  // Blocks until Stop (the program's main thread).
  void Wait();
  void Stop();
  // "http://host:port".
  std::string BaseUrl() const;

  // A message from JSON object text ("bizType", "title", "content", ...): it gets the next id
  // and the next offset of its business type. The answer is its id.
  std::int64_t AddMessage(const std::string& messageJson);
  std::vector<TReceipt> Receipts() const;
  // The bodies the usage collection received, oldest first.
  std::vector<std::string> Hotspots() const;
  // The product update feed, to publish releases, set the key or tamper with answers.
  TUpdateFeed& Updates();

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace velmora::devserver
