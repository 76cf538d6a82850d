// The exports that need no window, called as the shell calls them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "HttpTestServer.h"
#include "Paths.h"
#include "LoomhostExports.h"

using namespace loomhost;

namespace {

// The folder of the module that holds GetControlParams. The config file that a test writes lies in
// its Config/ subfolder.
std::string LibraryFolder() {
  return velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&GetControlParams)));
}

// The buffer has 16 spare bytes filled with '#', so any write past CONTROL_PARAMS_BUFFER shows up.
TEST(ExportsTest, AValueLargerThanTheBufferIsRefusedNeverCut) {
  // The process id keeps each run's config type, and so its file, apart from other runs.
  const std::string type = "WebCoreTest" + std::to_string(getpid());
  std::vector<char> buffer(CONTROL_PARAMS_BUFFER + 16, '#');
  ASSERT_TRUE(GetControlParams(type.c_str(), "S", "Missing", "默认", buffer.data()));
  EXPECT_STREQ(buffer.data(), "默认");

  // CONTROL_PARAMS_BUFFER - 1 characters plus the terminating zero fill the buffer exactly.
  const std::string fits(CONTROL_PARAMS_BUFFER - 1, 'x');
  ASSERT_TRUE(SetControlParams(type.c_str(), "S", "Big", fits.c_str()));
  ASSERT_TRUE(GetControlParams(type.c_str(), "S", "Big", "", buffer.data()));
  EXPECT_EQ(std::strlen(buffer.data()), fits.size());

  std::fill(buffer.begin(), buffer.end(), '#');
  // One character more than fits: storing it succeeds, but reading it back must be refused.
  const std::string tooBig(CONTROL_PARAMS_BUFFER, 'y');
  ASSERT_TRUE(SetControlParams(type.c_str(), "S", "Big", tooBig.c_str()));
  EXPECT_FALSE(GetControlParams(type.c_str(), "S", "Big", "", buffer.data()));
  // A refused read leaves the buffer untouched, not cut short.
  EXPECT_EQ(buffer[0], '#');
  // A default that is too large is refused the same way. The byte just past the limit keeps its
  // '#'.
  EXPECT_FALSE(GetControlParams(type.c_str(), "S", "Missing", tooBig.c_str(), buffer.data()));
  EXPECT_EQ(buffer[CONTROL_PARAMS_BUFFER], '#');
  // Deletes the config file written under this process's type.
  std::remove((LibraryFolder() + "Config/" + type + ".cfg").c_str());
}

TEST(ExportsTest, NamedContextsAndUpdateWithoutFeed) {
  int a = 0, b = 0;
  EXPECT_TRUE(RegContext("TkvqContext", &a));
  EXPECT_EQ(GetContext("TkvqContext"), &a);
  EXPECT_FALSE(UnRegContext("TkvqContext", &b));  // only the registered object leaves
  EXPECT_TRUE(UnRegContext("TkvqContext", &a));
  EXPECT_EQ(GetContext("TkvqContext"), nullptr);
  // An empty name is refused.
  EXPECT_FALSE(RegContext("", &a));
  // Nothing configured to update from: nothing to do, and nothing to repair from.
  EXPECT_TRUE(UpdateApp("", -1));
  EXPECT_FALSE(UpdateApp("", 0));
}

// Counts the references. GetAppContext gives 1, AddRef makes 2, and the successful QueryInterface
// adds 1 more for 3. The worker's Release leaves 2, so the two final Releases return 1 and then 0.
TEST(ExportsTest, AContextTravelsToAWorkerAndBack) {
  IAppContext* context = GetAppContext();
  EXPECT_EQ(context->CallerNo(), 0);
  EXPECT_EQ(context->WebID(), 0u);
  IJsCallerInf* params = context->JsCallerParams();
  params->AddParam(PARAM_TEXT, "参数");
  // The worker keeps the context; the caller lets go of its reference at once.
  context->AddRef();
  std::thread worker([context] {
    context->JsCallerParams()->SetRetValue("done");
    context->ControlParams()->SetValue("k", 5);
    context->Release();
  });
  void* again = nullptr;
  ASSERT_EQ(context->QueryInterface(IID_IAppContext, &again), S_OK);
  EXPECT_EQ(again, context);
  // The context does not hand out IJsCallerInf through QueryInterface, even though JsCallerParams
  // returns one.
  EXPECT_EQ(context->QueryInterface(IID_IJsCallerInf, &again), E_NOINTERFACE);
  worker.join();
  EXPECT_STREQ(params->RetValue(), "done");
  // The value was stored as "k" and is read as "K", so the key lookup ignores case.
  EXPECT_EQ(context->ControlParams()->GetInt("K", 0), 5);
  EXPECT_EQ(context->Release(), 1u);
  EXPECT_EQ(context->Release(), 0u);
}

// /slow sleeps 1500 ms against a 200 ms limit, so the request fails.
TEST(ExportsTest, UrlRequestAnswersTheBodyWithinItsTimeOut) {
  velmora::testing::HttpTestServer server;
  server.Handle("/answer", [](const velmora::testing::TTestRequest&, velmora::testing::TTestResponse& r) {
    r.Body = "{\"ok\":\"是\"}";
  });
  server.Handle("/slow", [](const velmora::testing::TTestRequest&, velmora::testing::TTestResponse& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    r.Body = "late";
  });
  char* answer = nullptr;
  ASSERT_TRUE(UrlRequest(server.Url("/answer").c_str(), 5000, &answer));
  EXPECT_STREQ(answer, "{\"ok\":\"是\"}");
  // UrlRequest hands out the body, and the caller frees it with std::free.
  std::free(answer);
  EXPECT_FALSE(UrlRequest(server.Url("/slow").c_str(), 200, &answer));
  // `answer` still held the freed pointer before this call, so a failing UrlRequest must set it to
  // null itself.
  EXPECT_EQ(answer, nullptr);
}

}  // namespace
