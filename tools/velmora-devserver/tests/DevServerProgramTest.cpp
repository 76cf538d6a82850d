// The program as the demo runs it: options, the printed base URL, signed answers.
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "DesCipher.h"
#include "DevServer.h"
#include "Ed25519Signature.h"
#include "EpochMillis.h"
#include "HttpClientImpl.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Sandbox.h"
#include "Sha1Hex.h"
#include "Sha256Hex.h"

#include <gtest/gtest.h>

namespace velmora::devserver {
namespace {

using namespace velmora::testing;

// The fixture runs the built program as a child process and reads what it prints.
class DevServerProgramTest : public SandboxTest {
protected:
  std::string Program() { return BinDir() + "velmora-devserver"; }
  // Starts the program on `data` and gives the base URL it prints (empty when it printed none).
  std::string StartOn(const std::string& data, pid_t& pid) {
    // The program's standard output goes to a file, and that file is polled.
    const std::string out = dir_ + "out.txt";
    pid = SpawnProbe({"--port", "0", "--data", data}, Program(), out);
    std::string url;
    // The loop polls every 50 ms, up to 200 times (about ten seconds), until a full line has been
    // printed.
    for (int i = 0; i < 200 && url.find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      url = FileExists(out) ? ReadFileBytes(out) : "";
    }
    // This drops the line's final character, the newline, so only the base URL is left.
    if (!url.empty()) url.pop_back();
    return url;
  }
};

TEST_F(DevServerProgramTest, ServesTheSampleAtThePrintedAddress) {
  pid_t pid = 0;
  const std::string url = StartOn(VELMORA_SAMPLE_DEVSERVER_DIR, pid);
  // Port 0 lets the program choose a port, so only the address prefix of the printed URL is
  // checked.
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  const std::string timestamp = std::to_string(shell::EpochMillis());
  THttpHeader headers;
  headers.SetItem("appId", "07380100010000");
  headers.SetItem("timestamp", timestamp);
  // appKey is the SHA-1 of the appId, a key string and the same timestamp sent in its own header.
  headers.SetItem("appKey", shell::Sha1Hex("07380100010000demo-account-key" + timestamp));
  THttpClient client(hfShell);
  std::string answer;
  ASSERT_TRUE(client.Post(url + "/tkvq-basic-web/account/login", &headers, nullptr,
                          R"({"loginName":"demo","password":"demo1234"})", answer));
  const auto login = nlohmann::json::parse(answer);
  EXPECT_EQ(login["code"], 0);
  EXPECT_EQ(login["data"]["loginInfo"]["accountId"], "440300199001010011");

  // Unsigned: refused.
  ASSERT_TRUE(client.Post(url + "/vlpns/fetch", nullptr, nullptr, "{}", answer));
  // A push request without the signing headers still gets an HTTP answer, but its JSON code is
  // 1002.
  EXPECT_EQ(nlohmann::json::parse(answer)["code"], 1002);

  kill(pid, SIGTERM);
  // The program installs no signal handler, so SIGTERM ends it, and WaitExitCode then gives -1.
  EXPECT_EQ(WaitExitCode(pid), -1);
}

// The data file's releases: a signed manifest of the folder and its package.
TEST_F(DevServerProgramTest, ServesTheUpdateFeedOfItsDataFile) {
  const TToolKey key = NewToolKey();
  ForceDirectories(dir_ + "release/webapp");
  WriteFileBytes(dir_ + "release/webapp/index.html", "page 1.1");
  // The data file gives the base64 private key and one release. Its folder holds
  // webapp/index.html, and it has an overlaid "Hostela" file.
  WriteFileBytes(dir_ + "devserver.json",
                 nlohmann::json{{"updateKey", Base64Encode(key.PrivateKey)},
                                {"updates", {{{"productCode", "07380100010000"}, {"version", "1.1"}, {"folder", "release"},
                                              {"files", {{"Hostela", "program 1.1"}}}}}}}
                     .dump());
  pid_t pid = 0;
  const std::string url = StartOn(dir_, pid);
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  THttpClient client(hfShell);
  std::string manifest, signature, package;
  ASSERT_TRUE(client.Get(url + "/update/07380100010000/manifest.json", nullptr, nullptr, manifest));
  ASSERT_TRUE(client.Get(url + "/update/07380100010000/manifest.json.sig", nullptr, nullptr, signature));
  // The signature is checked against the exact manifest bytes served.
  EXPECT_TRUE(VerifyEd25519(key.PublicKey, manifest, signature));
  const auto m = nlohmann::json::parse(manifest);
  EXPECT_EQ(m["version"], "1.1");
  EXPECT_EQ(m["files"]["Hostela"], Sha256Hex("program 1.1"));
  // Folder files appear under paths relative to the release folder, beside the overlaid ones.
  EXPECT_EQ(m["files"]["webapp/index.html"], Sha256Hex("page 1.1"));
  // The package is fetched through the manifest's own URL, which carries the version.
  ASSERT_TRUE(client.Get(url + m["urls"][0].get<std::string>(), nullptr, nullptr, package));
  EXPECT_EQ(Sha256Hex(package), m["sha256"]);
  // Only 1.1 was published, so asking for 1.0 fails.
  EXPECT_FALSE(client.Get(url + "/update/07380100010000/1.0/manifest.json", nullptr, nullptr, manifest));

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExitCode(pid), -1);
}

TEST_F(DevServerProgramTest, RefusesWhatItCannotServe) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  } cases[] = {
      {{}, 2, "--data FOLDER is needed"},
      {{"--port"}, 2, "usage:"},
      {{"--data", dir_}, 1, "no data file"},
  };
  for (const auto& [args, code, error] : cases) {
    // Without devserver.json in the folder, the program exits 1. A value-taking option at the end
    // of the line gives the usage text and exit 2.
    const ToolResult result = RunTool("velmora-devserver", args, dir_);
    EXPECT_EQ(result.code, code);
    EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
  }
  // A data file that parses as JSON but is an array is refused as well.
  WriteFileBytes(dir_ + "devserver.json", "[]");
  EXPECT_NE(RunTool("velmora-devserver", {"--data", dir_}, dir_).err.find("is not a JSON object"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::devserver
