#pragma once
// The refresh of the tax-number tool's archive from the download server. A downloaded archive is
// taken only with a good Ed25519 signature (fetched from the same address with ".sig" appended)
// under the configured public key; without a key nothing downloaded is ever taken. An archive that
// is not taken is never extracted and replaces nothing.
#include <string>

#include "ShellTrace.h"

namespace velmora::shell {

// The archive's address on the download server ("host[:port]").
std::string ToolArchiveUrl(const std::string& downloadHost);

class TAsynDownLoadFile {
public:
  // `FFile` the archive; `publicKey` the raw 32-byte key ("" for none).
  TAsynDownLoadFile(std::string FFile, std::string url, std::string publicKey, TTraceLine trace)
      : FFile(std::move(FFile)), url_(std::move(url)), publicKey_(std::move(publicKey)), trace_(std::move(trace)) {}

  // Runs Execute on a thread of its own that nobody waits for while the shell runs.
  static void Start(TAsynDownLoadFile refresh);
  // The refresh itself, on the calling thread.
  void Execute();

private:
  bool Verified(const std::string& download) const;

  std::string FFile;
  std::string url_;
  std::string publicKey_;
  TTraceLine trace_;
};

}  // namespace velmora::shell
