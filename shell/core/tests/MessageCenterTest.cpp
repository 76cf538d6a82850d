// The "msg" actions with the push stand-in against the development service, the message filter,
// and the message centre reached from the page thread, the action worker and its own worker.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "ActionTest.h"
#include "AsyGetMessage.h"
#include "DynamicLibrary.h"
#include "MessageFilter.h"
#include "PageCall.h"
#include "TkvqContext.h"
#include "WebCoreLogText.h"

namespace velmora::shell {
namespace {

TEST(MessageFilterTable, DropsWithdrawnExpiredAndCancelledMessages) {
  const std::string now = "2026-12-15 12:00:00";
  const struct {
    nlohmann::json message;
    bool kept;
  } cases[] = {
      {{{"bizType", "000000_ZYTZ"}, {"isDiscard", "false"}}, true},
      {{{"bizType", "000000_zytz"}, {"isDiscard", "TRUE"}}, false},
      {{{"bizType", "xctp"}}, true},
      {{{"bizType", "XCTP"}, {"expireTime", ""}}, true},
      {{{"bizType", "xctp"}, {"expireTime", "2026-12-15 11:59:59"}}, false},
      {{{"bizType", "xctp"}, {"expireTime", "2026-12-15 12:00:00"}}, true},
      {{{"bizType", "xctp"}, {"expireTime", "2026-12-15 12:00:00.5"}}, true},  // text, not time
      {{{"bizType", "xctp"}, {"expireTime", "2099-01-01 00:00:00"}, {"isDiscard", "true"}}, false},
      {{{"bizType", "xms.cancel"}}, false},
      {{{"bizType", "XMS.Cancel"}, {"isDiscard", "false"}}, false},
      {{{"bizType", "other"}, {"isDiscard", "true"}, {"expireTime", "2000-01-01 00:00:00"}}, true},
      {nlohmann::json::array(), true},
  };
  for (const auto& [message, kept] : cases) EXPECT_EQ(KeepMessage(message, now), kept) << message.dump();
}

class MessageActions : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    Configure("DyncConfig", "MsgCenter", "ProductCode", "07380100020000");
    Configure("DyncConfig", "MsgCenter", "ProductKey", TkvqContext().EncryptString("demo-message-key"));
  }
  // The push client where the shell looks for it, which loads it once per process.
  void InstallPushClient() {
    pushClientInstalled = true;
    const std::string folder = SystemDrive() + "/VelMora/VLPNS/";
    ForceDirectories(folder);
    CopyFileTo(velmora::testing::BinDir() + "VLPNSApi.so", folder + "VLPNSApi.so");
  }
  static void CopyFileTo(const std::string& from, const std::string& to) { WriteFileBytes(to, ReadFileBytes(from)); }

  // The packed answer's values.
  static inline bool pushClientInstalled = false;

  static nlohmann::json Values(const std::string& packed) { return nlohmann::json::parse(packed)["paramValues"]; }
  static nlohmann::json GetMessage(const std::string& bizType, int count = 10, int begin = 0) {
    return Values(Call("msg.GetMessage", {bizType, std::to_string(count), std::to_string(begin)}));
  }
};

TEST_F(MessageActions, FirstFetchRegistersAndBackgroundFetchesFollowTheRules) {
  InstallPushClient();
  const int inits = CountInWebCoreLog("当前需要重新初始化MSG");
  const int notified = CountInWebCoreLog("已通知后台拉取000000_ZYTZ");
  const int notifiedEmpty = CountInWebCoreLog("已通知后台拉取T-none");

  const auto first = GetMessage("000000_ZYTZ");
  const auto notices = nlohmann::json::parse(first[0].get<std::string>());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]["title"], "申报期提醒");
  EXPECT_EQ(first[1], 1);
  EXPECT_EQ(first[2], 2);
  EXPECT_EQ(CountInWebCoreLog("当前需要重新初始化MSG"), inits + 1);
  EXPECT_EQ(CountInWebCoreLog("已通知后台拉取000000_ZYTZ"), notified + 1);

  GetMessage("000000_ZYTZ");  // the type has delivered already: no more background fetch
  EXPECT_EQ(CountInWebCoreLog("已通知后台拉取000000_ZYTZ"), notified + 1);
  for (int i = 1; i <= 2; ++i) {  // nothing there: a background fetch every time
    EXPECT_EQ(GetMessage("T-none")[0], "[]");
    EXPECT_EQ(CountInWebCoreLog("已通知后台拉取T-none"), notifiedEmpty + i);
  }

  // The expired promotion never reaches the page.
  const auto promotions = nlohmann::json::parse(GetMessage("xctp")[0].get<std::string>());
  ASSERT_EQ(promotions.size(), 1u);
  EXPECT_EQ(promotions[0]["title"], "宣传推送");

  EXPECT_EQ(Call("msg.GetMessage", {"InnerGetMsg", "10", "0"}), "");
  EXPECT_EQ(Call("msg.SynFetchMsg", {"000000_ZYTZ", "10"}), "");
  EXPECT_EQ(nlohmann::json::parse(Call("msg.SynFetchMsg", {"000000_ZYTZ", "10", "1"})).size(), 1u);
  EXPECT_EQ(CountInWebCoreLog("当前需要重新初始化MSG"), inits + 1);  // nothing changed since

  EXPECT_EQ(Values(Call("msg.SendMsgReceipt", {"1", "2"})), nlohmann::json{0});
  ASSERT_EQ(server->Receipts().size(), 1u);
  EXPECT_EQ(server->Receipts()[0].Receipt, 2);
}

TEST_F(MessageActions, OffsetFetchesReadBackwardAndQueueNoBackgroundFetch) {
  InstallPushClient();
  GetMessage("000000_ZYTZ");  // registered
  const int background = CountInWebCoreLog("已通知后台拉取");
  const auto newest = Values(Call("msg.GetMessageOffset", {"000000_ZYTZ", "1", "0"}));
  auto notices = nlohmann::json::parse(newest[0].get<std::string>());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["title"], "系统维护通知");
  const auto older = Values(Call("msg.GetMessageOffset", {"000000_ZYTZ", "1", newest[2].dump()}));
  notices = nlohmann::json::parse(older[0].get<std::string>());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["title"], "申报期提醒");
  EXPECT_EQ(CountInWebCoreLog("已通知后台拉取"), background);
}

// A notification no page takes is tried 20 times, a second apart, and then given up.
TEST_F(MessageActions, ANotificationNobodyTakesIsGivenUpAfterTwentyTries) {
  const std::string info(37, 'x');  // its length marks this test's lines
  const std::string started = "用户登录通知开始[len=37]！";
  const int before = CountInWebCoreLog(started);
  TValueList values;
  values.Add(info);
  ASSERT_TRUE(AddAsyncTask("通知测试", NTUser, values));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (CountInWebCoreLog(started) < before + TAsyGetMessage::kTries && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(TAsyGetMessage::kRetryWaitMs + 500));
  EXPECT_EQ(CountInWebCoreLog(started), before + 20);
}

TEST_F(MessageActions, ChangesRegisterAgainOnTheNextCallOnly) {
  InstallPushClient();
  GetMessage("T-none");
  const int inits = CountInWebCoreLog("当前需要重新初始化MSG");
  const struct {
    const char* action;
    std::vector<std::string> args;
    const char* answer;
    int newInits;  // after the next fetch
  } steps[] = {
      {"msg.SetCurUserToken", {"tok-7f3a9"}, "true", 1},
      {"msg.SetCurUserToken", {"tok-7f3a9"}, "true", 0},  // the same token again
      {"msg.SetCurUserToken", {}, "false", 0},
      {"msg.SetMsgEnterprise", {"[\"91440300MA5F\"]"}, "true", 1},
      {"msg.SetMsgEnterprise", {}, "false", 0},
      {"msg.SetMsgConifg", {"440300"}, "true", 1},
      {"msg.SetMsgConifg", {}, "false", 1},  // clears it: the configured one is taken
  };
  const int withoutToken = CountInWebCoreLog("sToken =  areaCode = 440300 AccountType=2");
  int expected = inits;
  for (const auto& [action, args, answer, newInits] : steps) {
    EXPECT_EQ(Call(action, args), answer) << action;
    GetMessage("T-none");
    expected += newInits;
    EXPECT_EQ(CountInWebCoreLog("当前需要重新初始化MSG"), expected) << action << " " << args.size();
  }
  // Nobody is logged in: the registration goes without a token.
  EXPECT_GT(CountInWebCoreLog("sToken =  areaCode = 440300 AccountType=2"), withoutToken);
}

TEST_F(MessageActions, TheUsersTokenRegistersAndStaysOutOfTheLog) {
  InstallPushClient();
  ASSERT_EQ(nlohmann::json::parse(Call("app.login", {R"({"loginName":"demo","password":"demo1234"})"}))["Logined"], true);
  const std::string token = Call("app.GetUserToken");
  ASSERT_FALSE(token.empty());
  const int masked = CountInWebCoreLog("sToken = *** areaCode = 0000 AccountType=1");
  const int named = CountInWebCoreLog("AccountName=440300199001010011");
  GetMessage("T-none");
  EXPECT_GT(CountInWebCoreLog("sToken = *** areaCode = 0000 AccountType=1"), masked);
  EXPECT_GT(CountInWebCoreLog("AccountName=440300199001010011"), named);
  EXPECT_EQ(CountInWebCoreLog(token), 0);

  // Logging out hands the message centre an empty token: it registers again, without an account.
  const int inits = CountInWebCoreLog("当前需要重新初始化MSG");
  const int anonymous = CountInWebCoreLog("sToken =  areaCode = 0000 AccountType=2");
  Call("app.logout");
  GetMessage("T-none");
  EXPECT_EQ(CountInWebCoreLog("当前需要重新初始化MSG"), inits + 1);
  EXPECT_GT(CountInWebCoreLog("sToken =  areaCode = 0000 AccountType=2"), anonymous);
}

// The page thread sets the token and companies while the action worker fetches and the message
// centre's worker fetches in the background: all three in the message centre at once.
TEST_F(MessageActions, ThreeThreadsShareTheMessageCentre) {
  InstallPushClient();
  View view;
  constexpr int kFetches = 6;
  for (int i = 0; i < kFetches; ++i) {
    EXPECT_EQ(PageCall(view, "msg.GetMessage", {i % 2 ? "T-none" : "000000_ZYTZ", "10", "0"}, i + 1), CLAsync);
    EXPECT_EQ(PageCall(view, "msg.SetCurUserToken", {"t-" + std::to_string(i % 3)}), CLSync);
    EXPECT_EQ(PageCall(view, "msg.SetMsgEnterprise", {std::to_string(i % 2)}), CLSync);
  }
  ASSERT_TRUE(view.WaitForAnswers(kFetches));
  int fetched = 0;
  for (const auto& [callerNo, answer] : view.answers)
    if (answer.find("paramValues") != std::string::npos) ++fetched;
  EXPECT_EQ(fetched, kFetches);
}

// Last: it stops the service.
TEST_F(MessageActions, AnEmptyAnswerAfterANetworkErrorCarriesTheError) {
  InstallPushClient();
  server->Stop();
  Call("msg.SetCurUserToken", {"after-the-service-went"});  // registers again, over the network
  const std::string first = GetMessage("T-none")[0];
  EXPECT_EQ(first.rfind("ErrorCode= -1 ErrorMsg=网络连接失败：", 0), 0u) << first;
}

TEST_F(MessageActions, WithoutThePushClientFetchesAnswerEmptyAndSayWhy) {
  if (pushClientInstalled) GTEST_SKIP() << "an earlier test of this process loaded the push client; run this one alone";
  const int said = CountInWebCoreLog("ErrorMsg=没有找到VLPNSApi.dll");
  EXPECT_EQ(GetMessage("000000_ZYTZ"), (nlohmann::json{"", 0, 0}));
  EXPECT_EQ(Values(Call("msg.SendMsgReceipt", {"1", "1"})), nlohmann::json{-1});
  EXPECT_GT(CountInWebCoreLog("ErrorMsg=没有找到VLPNSApi.dll"), said);
}

}  // namespace
}  // namespace velmora::shell
