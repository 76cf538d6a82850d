// The "app" actions with the account stand-in against the development service.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ActionTest.h"
#include "EpochMillis.h"
#include "TkvqContext.h"
#include "WebCoreLogText.h"

namespace velmora::shell {
namespace {

constexpr const char* kDemoAccount = "440300199001010011";

class AccountActions : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The account library stays loaded for the whole suite, so without this logout a login from an
    // earlier test would carry over.
    Call("app.logout");
  }

  // The answer object of login, logout, SetLoginUser and of userinfor when nobody is logged in.
  static nlohmann::json Status(bool logined, const std::string& message) {
    return {{"Logined", logined}, {"Msg", message}};
  }
  static nlohmann::json Json(const std::string& text) { return nlohmann::json::parse(text); }
  static std::string Login(const std::string& name, const std::string& password) {
    // The credentials go as one JSON text argument with the members loginName and password.
    return Call("app.login", {nlohmann::json{{"loginName", name}, {"password", password}}.dump()});
  }
};

TEST_F(AccountActions, ConfigurationComesFromTheStoreWithItsDefaults) {
  // Unconfigured, the area code answers "0000"; the two-digit "44" comes back padded to six digits
  // as "440000".
  EXPECT_EQ(Call("app.areaCode"), "0000");
  Configure("StaticConfig", "EnviParams", "areaCode", "44");
  Configure("DyncConfig", "MsgCenter", "ProductCode", "07380100020000");
  Configure("DyncConfig", "AppCenter", "ProductCode", "center");
  EXPECT_EQ(Call("app.areaCode"), "440000");
  EXPECT_EQ(Call("app.MsgAppId"), "07380100020000");
  EXPECT_EQ(Call("app.AppCenterID"), "center");
  EXPECT_EQ(Call("app.AppHost"), server->BaseUrl());
  // appId is the DyncParams product code set in the fixture's SetUp, not the MsgCenter or
  // AppCenter one.
  EXPECT_EQ(Json(Call("app.appinfor")),
            (nlohmann::json{{"appId", "07380100010000"}, {"appver", "1.0"}, {"appmac", Call("app.appmac")}, {"webroot", ProgramDir()}}));
}

TEST_F(AccountActions, HeaderSignsAppIdKeyAndTimestamp) {
  const std::int64_t before = EpochMillis();
  const auto header = Json(Call("app.header"));
  ASSERT_TRUE(header["appId"].is_string() && header["appkey"].is_string() && header["timestamp"].is_string());
  const std::string timestamp = header["timestamp"];
  // The timestamp is in epoch milliseconds and is taken no earlier than the call.
  EXPECT_GE(std::stoll(timestamp), before);
  // appkey must equal the upper-case hex SHA-1 of appId, the plain product key that SetUp stores
  // encrypted, and the timestamp, computed independently by Python.
  EXPECT_EQ(header["appkey"], Python("import sys,hashlib;print(hashlib.sha1(sys.argv[1].encode()).hexdigest().upper())",
                                     "07380100010000demo-account-key" + timestamp));
}

TEST_F(AccountActions, LoginAnswersTheStatusObjectAndKeepsThePasswordOutOfTheLog) {
  const struct {
    std::vector<std::string> args;
    nlohmann::json status;
  } refused[] = {
      {{}, Status(false, "需要用户名及密码!")},
      {{"not json, p4ss-w0rd"}, Status(false, "用户名及密码不能为空!")},
      {{R"({"loginName":"demo","password":""})"}, Status(false, "用户名及密码不能为空!")},
      {{R"({"user":"demo","password":"demo1234"})"}, Status(false, "用户名及密码不能为空!")},
      {{R"({"loginName":"demo","password":"wr0ng-p4ss"})"}, Status(false, "登录失败：用户名或密码错误")},
  };
  // Every refusal answers the status object: no argument, non-JSON text, an empty password, a
  // wrong member name and a wrong password.
  for (const auto& [args, status] : refused) EXPECT_EQ(Json(Call("app.login", args)), status) << args.size();
  // No refused login leaves a token behind.
  EXPECT_EQ(Call("app.GetUserToken"), "");

  EXPECT_EQ(Json(Login("demo", "demo1234")), Status(true, "登录成功"));
  const std::string token = Call("app.GetUserToken");
  ASSERT_FALSE(token.empty());
  // Counted before userinfor, so the difference below is the masked token that this one call logs.
  const int masked = CountInWebCoreLog(R"("token":"***")");
  const auto info = Json(Call("app.userinfor"));
  EXPECT_EQ(info["token"], token);
  EXPECT_EQ(info["loginInfo"]["accountId"], kDemoAccount);
  EXPECT_EQ(CountInWebCoreLog(R"("token":"***")"), masked + 1);
  // Neither password, the password inside the non-JSON text, nor the token itself may appear in
  // the log.
  for (const std::string& secret : {std::string("demo1234"), std::string("p4ss-w0rd"), std::string("wr0ng-p4ss"), token})
    EXPECT_EQ(CountInWebCoreLog(secret), 0) << secret;

  // A refresh brings a new token.
  const auto refreshed = Json(Call("app.RefreshUser"));
  EXPECT_NE(refreshed["token"], token);
  EXPECT_EQ(Call("app.GetUserToken"), refreshed["token"]);
}

// Two hand-overs of different accounts at once, nobody logged in: one of them is taken.
TEST_F(AccountActions, UpdateLoginUserChecksAndSetsInOneStep) {
  // Twenty rounds give the two threads many chances to overlap; each round starts logged out.
  for (int round = 0; round < 20; ++round) {
    Call("app.logout");
    std::atomic<int> ready{0}, taken{0};
    std::vector<std::thread> handOvers;
    for (const char* account : {"RACE-A", "RACE-B"})
      handOvers.emplace_back([&ready, &taken, account] {
        const std::string text = nlohmann::json{{"token", account}, {"loginInfo", {{"accountId", account}}}}.dump();
        // Each thread counts itself in and spins until both have, so the two calls start almost
        // together.
        for (++ready; ready < 2;) std::this_thread::yield();
        if (Call("app.UpdateLoginUser", {text}) == "true") ++taken;
      });
    for (auto& h : handOvers) h.join();
    // Exactly one hand-over wins a round; two would mean the check and the set were not one step.
    EXPECT_EQ(taken, 1) << round;
  }
  Call("app.logout");
}

TEST_F(AccountActions, UpdateLoginUserNeverReplacesAnotherAccount) {
  auto stored = [](const std::string& token, const std::string& account) {
    return nlohmann::json{{"token", token}, {"loginInfo", {{"accountId", account}}}}.dump();
  };
  ASSERT_EQ(Json(Login("demo", "demo1234")), Status(true, "登录成功"));
  const std::string token = Call("app.GetUserToken");
  const struct {
    std::vector<std::string> args;
    const char* answer;
  } cases[] = {
      {{}, "false"},
      {{"{not json t0k-secret"}, "false"},
      {{R"({"token":"t"})"}, "false"},
      {{stored("t-other", "OTHER-ACCOUNT")}, "false"},
  };
  // No argument, bad JSON, a record without loginInfo and another account's record are all refused
  // while someone is logged in.
  for (const auto& [args, answer] : cases) EXPECT_EQ(Call("app.UpdateLoginUser", args), answer) << args.size();
  EXPECT_EQ(Call("app.GetUserToken"), token);  // the user logged in stays
  EXPECT_EQ(CountInWebCoreLog("t0k-secret"), 0);

  // A record of the logged-in account replaces its token.
  EXPECT_EQ(Call("app.UpdateLoginUser", {stored("t-same", kDemoAccount)}), "true");
  EXPECT_EQ(Call("app.GetUserToken"), "t-same");

  EXPECT_EQ(Json(Call("app.logout")), Status(false, "注销成功"));
  EXPECT_EQ(Json(Call("app.logout")), Status(false, "注销成功"));  // nobody logged in: the same
  EXPECT_EQ(Json(Call("app.userinfor")), Status(false, "当前尚未登录！"));
  EXPECT_EQ(Call("app.RefreshUser"), "");
  // Logged out, a record of any account is taken.
  EXPECT_EQ(Call("app.UpdateLoginUser", {stored("t-new", "OTHER-ACCOUNT")}), "true");
  EXPECT_EQ(Call("app.GetUserToken"), "t-new");

  EXPECT_EQ(Json(Call("app.SetLoginUser")), Status(false, "参数错误!"));
  // loginInfo without a token still answers Logined true, with the failure message.
  EXPECT_EQ(Json(Call("app.SetLoginUser", {R"({"loginInfo":{}})"})), Status(true, "登录失败"));
  // Blanks and a newline around the JSON text are accepted.
  EXPECT_EQ(Json(Call("app.SetLoginUser", {"  " + stored("t-set", "A-1") + "\n"})), Status(true, "登录成功"));
  EXPECT_EQ(Call("app.GetUserToken"), "t-set");
}

TEST_F(AccountActions, HelpIsReportedOnce) {
  TkvqContext().bIsNeedOpenHelp = true;
  EXPECT_EQ(Call("app.isNeedHelp"), "true");
  // The flag is reported once and answers empty afterwards.
  EXPECT_EQ(Call("app.isNeedHelp"), "");
}

TEST_F(AccountActions, UrlAndHexEncryptionMatchIndependentTools) {
  EXPECT_EQ(Call("app.EncA", {}), "");
  EXPECT_EQ(Call("app.EncA", {""}), "");
  const std::string sixteen = "0123456789abcdef";
  const std::string hex = Call("app.EncA", {sixteen});
  // 16 bytes of text encrypt to two 16-byte blocks, 32 bytes, written as 64 hex digits.
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex, OpensslAes(sixteen, "]k/3p9z7-hb:_%/m", 128, false));

  for (const std::string& text : std::vector<std::string>{"", "纳税人 a+b/c=d?", std::string(40, 'x')}) {
    const std::string encrypted = Call("app.EncUrl", {text});
    // Only unreserved URL characters and percent escapes may remain in the answer, whatever the
    // text.
    EXPECT_EQ(encrypted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._%"),
              std::string::npos)
        << encrypted;
  }
  // An empty text is still one block of padding: twelve Base64 characters, the last "=".
  const std::string empty = Call("app.EncUrl", {""});
  // The twelve characters carry 8 bytes; the final "=" is escaped as "%3D", so 11 + 3 = 14.
  EXPECT_EQ(empty.size(), 14u);
  EXPECT_TRUE(empty.ends_with("%3D")) << empty;
}

}  // namespace
}  // namespace velmora::shell
