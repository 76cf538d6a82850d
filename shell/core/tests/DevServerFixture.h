#pragma once
// The development service in the test's process, on a data folder of the test's own.
#include <memory>
#include <random>
#include <string>

#include "DesCipher.h"
#include "DevServer.h"
#include "Paths.h"

namespace velmora::testing {

struct DevServerFixture {
  // Serves `folder` (made, with a data file that signs with `toolKey` when given) on a loopback
  // address of its own at `port` (0: any free port), so a fixed port does not collide with
  // other tests. `host` is "address" for a fixed port, "address:port" otherwise.
  DevServerFixture(const std::string& folder, int port, const std::string& toolKey = {}) {
    ForceDirectories(folder);
    WriteFileBytes(folder + devserver::kDataFileName,
                   toolKey.empty() ? "{}" : "{\"toolKey\":\"" + Base64Encode(toolKey) + "\"}");
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 20 && host.empty(); ++attempt) {
      const std::string address = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 250) +
                                  "." + std::to_string(1 + random() % 250);
      server = std::make_unique<devserver::TDevServer>(folder);
      if (const int bound = server->Start(address, port); bound > 0) {
        host = port ? address : address + ":" + std::to_string(bound);
      }
    }
  }
  std::unique_ptr<devserver::TDevServer> server;
  std::string host;
};

}  // namespace velmora::testing
