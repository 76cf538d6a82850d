// The program as the demo runs it: options, the printed base URL, signed answers.
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "EpochMillis.h"
#include "HttpClientImpl.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Sandbox.h"
#include "Sha1Hex.h"

#include <gtest/gtest.h>

namespace velmora::devserver {
namespace {

using namespace velmora::testing;

class DevServerProgramTest : public SandboxTest {
protected:
  std::string Program() { return BinDir() + "velmora-devserver"; }
};

TEST_F(DevServerProgramTest, ServesTheSampleAtThePrintedAddress) {
  const std::string out = dir_ + "out.txt";
  const pid_t pid =
      SpawnProbe({"--port", "0", "--data", VELMORA_SAMPLE_DEVSERVER_DIR}, Program(), out);
  std::string url;
  for (int i = 0; i < 200 && url.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    url = FileExists(out) ? ReadFileBytes(out) : "";
  }
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  url.pop_back();

  const std::string timestamp = std::to_string(shell::EpochMillis());
  THttpHeader headers;
  headers.SetItem("appId", "07380100010000");
  headers.SetItem("timestamp", timestamp);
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
  EXPECT_EQ(nlohmann::json::parse(answer)["code"], 1002);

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
    const ToolResult result = RunTool("velmora-devserver", args, dir_);
    EXPECT_EQ(result.code, code);
    EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
  }
  WriteFileBytes(dir_ + "devserver.json", "[]");
  EXPECT_NE(RunTool("velmora-devserver", {"--data", dir_}, dir_).err.find("is not a JSON object"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::devserver
