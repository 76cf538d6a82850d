#pragma once
// The shell's action namespaces on the web core beside the test program, with the development
// service for the account and push stand-ins, registered as the program registers them:
// configuration written through the parameter store (and taken back after each test), actions
// called by name. The account library is loaded for
// each suite, before its first action call, and prepared for the sample application.
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AccountSvr.h"
#include "ActionRegistry.h"
#include "DevServer.h"
#include "KnownAnswerTest.h"
#include "Loomhost.h"
#include "MessageCenter.h"
#include "Paths.h"
#include "ShellActions.h"
#include "Sys.h"
#include "TkvqContext.h"
#include "VLAccountLoader.h"

namespace velmora::shell {

class ActionTest : public KnownAnswerTest {
protected:
  static void SetUpTestSuite() {
    // The program context reads the manifest beside the program.
    if (!FileExists(ProgramDir() + "MainFest.cfg")) WriteFileBytes(ProgramDir() + "MainFest.cfg", "{}");
    RegisterShellActions();
    BuildActionRegistry();
    server = std::make_unique<devserver::TDevServer>(VELMORA_SAMPLE_DEVSERVER_DIR);
    ASSERT_NE(server->Start(), 0);
    setenv("VELMORA_VLPNS_SERVICE", (server->BaseUrl() + "/vlpns").c_str(), 1);
    LoadVLAccount();
  }
  static void TearDownTestSuite() {
    ReleaseActionRegistry();
    UnloadVLAccount();
    unsetenv("VELMORA_VLPNS_SERVICE");
    server.reset();
  }
  void SetUp() override {
    KnownAnswerTest::SetUp();
    Configure("DyncConfig", "DyncParams", "Host", server->BaseUrl());
    Configure("DyncConfig", "DyncParams", "ProductCode", "07380100010000");
    Configure("DyncConfig", "DyncParams", "ProductKey", TkvqContext().EncryptString("demo-account-key"));
  }
  void TearDown() override {
    for (const auto& [type, section, key] : configured_) Loomhost().SetControlParams(type.c_str(), section.c_str(), key.c_str(), "");
  }

  void Configure(const std::string& type, const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(Loomhost().SetControlParams(type.c_str(), section.c_str(), key.c_str(), value.c_str()));
    configured_.emplace_back(type, section, key);
  }
  // A call from native code: the answer of an action that ran at once.
  static std::string Call(const std::string& name, const std::vector<std::string>& args = {}) {
    TValueList values;
    for (const auto& a : args) values.Add(a);
    return CallActionByName(name, values);
  }

  static inline std::unique_ptr<devserver::TDevServer> server;

private:
  std::vector<std::tuple<std::string, std::string, std::string>> configured_;
};

}  // namespace velmora::shell
