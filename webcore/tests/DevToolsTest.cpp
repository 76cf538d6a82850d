// DevTools for page authors in the real web core: off by default, nothing listens; on, a DevTools
// client finds the browser and the page on 127.0.0.1; a debugging address the user set applies
// over the manifest's. The web core runs in devtools_probe, once per setting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Sandbox.h"

namespace {

// A port nobody listens on now.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

class DevTools : public velmora::testing::SandboxTest {
protected:
  // The probe's output; `variable` is the user's debugging address ("" for none).
  std::string Probe(const std::string& manifest, int port, const std::string& variable = "") {
    std::string out;
    EXPECT_EQ(velmora::testing::RunProgram(velmora::testing::BinDir() + "webcore_devtools_probe",
                                           {manifest, std::to_string(port)}, &out,
                                           {"QTWEBENGINE_REMOTE_DEBUGGING=" + variable}),
              0)
        << out;
    return out;
  }
  static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

TEST_F(DevTools, OffByDefaultNothingListens) {
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  for (const std::string& manifest : {std::string(R"({"MainPage":"webapp/index.html"})"),
                                      std::string(R"({"DevToolsPort":0})")}) {
    const std::string out = Probe(manifest, port);
    EXPECT_TRUE(Has(out, "variable=\n")) << manifest << "\n" << out;
    EXPECT_TRUE(Has(out, "listens=0\n")) << manifest << "\n" << out;
  }
}

TEST_F(DevTools, OnAClientAttachesOnLoopback) {
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string out = Probe(R"({"DevToolsPort":)" + std::to_string(port) + "}", port);
  EXPECT_TRUE(Has(out, "variable=127.0.0.1:" + std::to_string(port) + "\n")) << out;
  EXPECT_TRUE(Has(out, "listens=1\n")) << out;
  // The browser's description, and the page with the address a client opens its session on.
  EXPECT_TRUE(Has(out, "\"Browser\"")) << out;
  EXPECT_TRUE(Has(out, "\"webSocketDebuggerUrl\"")) << out;
  EXPECT_TRUE(Has(out, "loomhost://app/webapp/index.html")) << out;
  EXPECT_TRUE(Has(out, "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/")) << out;
}

TEST_F(DevTools, TheUsersDebuggingAddressApplies) {
  const int manifestPort = FreeLoopbackPort();
  const int userPort = FreeLoopbackPort();
  ASSERT_NE(manifestPort, 0);
  ASSERT_NE(userPort, manifestPort);
  const std::string user = "127.0.0.1:" + std::to_string(userPort);
  EXPECT_TRUE(Has(Probe(R"({"DevToolsPort":)" + std::to_string(manifestPort) + "}", userPort, user),
                  "listens=1\n"));
  EXPECT_TRUE(Has(Probe(R"({"DevToolsPort":)" + std::to_string(manifestPort) + "}", manifestPort, user),
                  "listens=0\n"));
}

}  // namespace
