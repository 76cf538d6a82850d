/*
 * Implements the "app" actions: configuration values from the parameter store, request headers,
 * text encryption, and the user's log-in, log-out and refresh through the account library. Every
 * change of current user (login, SetLoginUser, UpdateLoginUser, logout) runs under g_userChange
 * and then hands the new token to the message centre by dispatching "msg.SetCurUserToken". Answers
 * are JSON built with ordered_json, so members keep their written order.
 */
#include "AccountSvr.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "ActionParams.h"
#include "ActionRegistry.h"
#include "AesHex.h"
#include "AsyGetMessage.h"
#include "EpochMillis.h"
#include "Loomhost.h"
#include "Paths.h"
#include "Sha1Hex.h"
#include "ShellKeys.h"
#include "Text.h"
#include "TkvqContext.h"
#include "TraceLog.h"
#include "VLAccountLoader.h"
#include "UrlEncoding.h"
#include "VLAccountRef.h"

namespace velmora::shell {

using namespace vlaccount;

namespace {

// Who the current user is changes in one step with what decided it (the page thread, the action
// worker and the log-in hand-over all change it).
std::mutex g_userChange;

// def goes along as the default, e.g. webroot falls back to the program folder.
std::string Config(const char* type, const char* section, const char* key, const std::string& def = "") {
  return Loomhost().GetControlParamsText(type, section, key, def);
}

// Pages read UTF-8: the objects are written compactly with their text as it is, members in order.
std::string JsonText(const nlohmann::ordered_json& object) {
  // Compact output with non-ASCII text left as UTF-8; invalid UTF-8 becomes the replacement
  // character instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StatusObject(bool logined, const std::string& message) {
  return JsonText({{"Logined", logined}, {"Msg", message}});
}

TVLAccountRef<IVLLoginManager> LoginManager() { return TVLAccountRef(VLAccountService().GetLoginManager()); }

TVLAccountRef<IVLUser> CurrentUser() { return TVLAccountRef(LoginManager()->GetCurrentUser()); }

// Empty text when there is no current user.
std::string CurrentToken() {
  const auto user = CurrentUser();
  return user ? VLText(user->GetToken()) : "";
}

// The message centre registers again with the new user's token on its next call.
void SetCurUserToken(const std::string& token) {
  // Dispatched like any other named action; its answer, if any, is dropped.
  TValueList values;
  values.Add(token);
  CallActionByName("msg.SetCurUserToken", values);
}

// The text member `name` of a JSON object; "" when it is absent or no text.
std::string TextMember(const nlohmann::json& object, const char* name) {
  // A number or null member also gives "", so callers treat wrong types like absent ones.
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The user information for the log: the token's value replaced by "***".
std::string MaskToken(const std::string& json) {
  // Parsed without exceptions: non-JSON text, a non-object or an object without "token" is logged
  // unchanged, the logged-out status object among them.
  auto info = nlohmann::ordered_json::parse(json, nullptr, false);
  if (!info.is_object() || !info.contains("token")) return json;
  info["token"] = "***";
  return JsonText(info);
}

}  // namespace

// Fails at once when the account library is not available; otherwise sets the application ID from
// the program context, then initialises the library with the product code, the decrypted product
// key and the host with a fixed path appended. Any exception becomes false with a trace line.
bool TAccountSvr::InitEnvironment(TCallerContext* aContext) {
  if (!VLAccountEntry()) return false;
  try {
    const std::string id = TkvqContext().AppID;
    LoginManager()->SetAppID(Utf8ToUtf16(id).c_str());
    Loomhost().Log("设置AppID=%s", id);
    const std::string root = AppHost(aContext) + "/tkvq-basic-web";
    VLAccountService().InitApp(Utf8ToUtf16(appId(aContext)).c_str(), Utf8ToUtf16(DecryptedProductKey("DyncParams")).c_str(),
                               Utf8ToUtf16(root).c_str());
    return true;
  } catch (const std::exception& e) {
    TraceLog().Write(std::string("TAccountSvr.InitEnvironment 异常：") + e.what());
    return false;
  }
}

// These read one configuration value each and ignore the context.
std::string TAccountSvr::appId(TCallerContext*) { return Config("DyncConfig", "DyncParams", "ProductCode"); }
std::string TAccountSvr::MsgAppId(TCallerContext*) { return Config("DyncConfig", "MsgCenter", "ProductCode"); }
std::string TAccountSvr::AppHost(TCallerContext*) { return Config("DyncConfig", "DyncParams", "Host"); }
std::string TAccountSvr::AppCenterID(TCallerContext*) { return Config("DyncConfig", "AppCenter", "ProductCode"); }
std::string TAccountSvr::appver(TCallerContext*) { return Config("Tessel", "System", "ver", "1.0"); }
// The configured code with four zeros appended: "12" gives "120000".
std::string TAccountSvr::areaCode(TCallerContext*) { return Config("StaticConfig", "EnviParams", "areaCode") + "0000"; }
std::string TAccountSvr::appmac(TCallerContext*) { return Config("Tessel", "Net", "Mac"); }
std::string TAccountSvr::webroot(TCallerContext*) { return Config("Tessel", "System", "Root", ProgramDir()); }

std::string TAccountSvr::appinfor(TCallerContext* aContext) {
  return JsonText({{"appId", appId(aContext)},
                   {"appver", appver(aContext)},
                   {"appmac", appmac(aContext)},
                   {"webroot", webroot(aContext)}});
}

// Takes the first parameter as a JSON object; missing parameters, non-JSON text, and a name or
// password that is absent, not text or empty each answer with a false status without reaching the
// library.
std::string TAccountSvr::login(TCallerContext* aContext) {
  const int count = ParamCount(aContext);
  Loomhost().Log("login FunCount=%d", count);
  if (count == 0) return StatusObject(false, "需要用户名及密码!");
  // Text that is no JSON object carries no name and password either.
  const auto request = nlohmann::json::parse(ParamText(aContext, 0), nullptr, false);
  const std::string loginName = request.is_object() ? TextMember(request, "loginName") : "";
  const std::string password = request.is_object() ? TextMember(request, "password") : "";
  if (loginName.empty() || password.empty()) return StatusObject(false, "用户名及密码不能为空!");

  Loomhost().Log("正在登录%s", loginName);
  // Filled by the library on failure, and wrapped at once so the error object is held in one place
  // whichever way the call went.
  IVLError* failure = nullptr;
  TVLAccountRef<IVLUser> user(VLAccountService().Login(Utf8ToUtf16(loginName).c_str(), Utf8ToUtf16(password).c_str(), &failure));
  const TVLAccountRef<IVLError> error(failure);
  // The failure message carries the library's error text when it gave one.
  if (!user) return StatusObject(false, "登录失败：" + (error ? VLText(error->GetErrorText()) : ""));

  Loomhost().Log("login sUser=%s 成功", loginName);
  const auto manager = LoginManager();
  // Setting the user and reading IsLogined in one lock makes the status describe this change, not
  // one from another thread.
  bool logined;
  {
    std::lock_guard lock(g_userChange);
    manager->SetCurrentUser(user.get());
    logined = manager->IsLogined();
  }
  const std::string status = StatusObject(logined, "登录成功");
  Loomhost().Log("login Result=%s ", status);
  // After the lock is released the token is read again from the current user, which by then may
  // differ from user.
  SetCurUserToken(CurrentToken());
  return status;
}

// Both callers hold g_userChange. A text from which the library loads no user leaves the current
// user as it was and gives false; otherwise the message centre gets the token while that lock is
// still held.
bool TAccountSvr::InnerSetLoginUser(const std::string& loginJson) {
  Loomhost().Log("InnerSetLoginUser  in");
  bool result = false;
  TVLAccountRef<IVLUser> user(VLAccountService().LoadUser(Utf8ToUtf16(Trim(loginJson)).c_str()));
  if (user) {
    const auto manager = LoginManager();
    manager->SetCurrentUser(user.get());
    result = manager->IsLogined();
    Loomhost().Log("SetLoginUser Result=%d ", result ? 1 : 0);
    Loomhost().Log("SetCurUserToken  in");
    SetCurUserToken(CurrentToken());
    Loomhost().Log("SetCurUserToken  out");
  }
  Loomhost().Log("InnerSetLoginUser  out");
  return result;
}

// Logined comes from the manager after the attempt, the message from whether the stored login
// loaded, so a failed load still reports an earlier user as logged in.
std::string TAccountSvr::SetLoginUser(TCallerContext* aContext) {
  Loomhost().Log("SetLoginUser  in");
  std::string status;
  if (ParamCount(aContext) == 0) {
    status = StatusObject(false, "参数错误!");
  } else {
    std::lock_guard lock(g_userChange);
    const bool done = InnerSetLoginUser(ParamText(aContext, 0));
    status = StatusObject(LoginManager()->IsLogined(), done ? "登录成功" : "登录失败");
  }
  Loomhost().Log("SetLoginUser  Out");
  return status;
}

// Needs an object with an object member "loginInfo"; anything else answers "false". Non-JSON text
// raises an exception that the catch below turns into a log line without the text.
std::string TAccountSvr::UpdateLoginUser(TCallerContext* aContext) {
  if (ParamCount(aContext) == 0) return "false";
  try {
    const std::string text = ParamText(aContext, 0);
    // Parse errors quote the text, and the text carries a token: the log gets a plain reason.
    const auto login = nlohmann::json::parse(text, nullptr, false);
    if (login.is_discarded()) throw EShellError("参数不是JSON");
    const auto loginInfo = login.is_object() ? login.find("loginInfo") : login.end();
    if (!login.is_object() || loginInfo == login.end() || !loginInfo->is_object()) {
      Loomhost().Log("UpdateLoginUser参数不正确");
      return "false";
    }
    {
      std::lock_guard lock(g_userChange);
      // A current user with a non-empty account ID different from loginInfo.accountId is kept;
      // with no current user or an empty ID the login is taken.
      if (const auto current = CurrentUser()) {
        const std::string currentId = VLText(current->GetAccountId());
        if (!currentId.empty() && currentId != TextMember(*loginInfo, "accountId")) {
          Loomhost().Log("UpdateLoginUser当前用户更新被忽略(AccountID不相同)");
          return "false";
        }
      }
      // The whole text, not only loginInfo, is loaded as the user.
      if (!InnerSetLoginUser(text)) {
        Loomhost().Log("UpdateLoginUser失败");
        return "false";
      }
    }
    Loomhost().Log("UpdateLoginUser成功");
    // The notification goes out after the lock is released, carrying the new user's information.
    TValueList values;
    values.Add(userinfor(aContext));
    AddAsyncTask("通知账户更新", NTUser, values);
    return "true";
  } catch (const std::exception& e) {
    Loomhost().Log("UpdateLoginUser异常%s", std::string(e.what()));
    return "false";
  }
}

// With nobody logged in, answers the false status object instead of user information.
std::string TAccountSvr::userinfor(TCallerContext*) {
  Loomhost().Log("userinfor in");
  const auto user = CurrentUser();
  const std::string result = user ? VLText(user->GetUserInfo()) : StatusObject(false, "当前尚未登录！");
  Loomhost().Log("userinfor Result=%s", MaskToken(result));
  return result;
}

// appkey is the SHA-1 hex of product code, decrypted product key and timestamp concatenated; the
// same timestamp text, the EpochMillis value in decimal, goes into the object.
std::string TAccountSvr::header(TCallerContext* aContext) {
  const std::string id = appId(aContext);
  const std::string timestamp = std::to_string(EpochMillis());
  return JsonText(
      {{"appId", id}, {"appkey", Sha1Hex(id + DecryptedProductKey("DyncParams") + timestamp)}, {"timestamp", timestamp}});
}

std::string TAccountSvr::GetUserToken(TCallerContext*) { return CurrentToken(); }

// The message centre is told the empty token after the user is cleared.
std::string TAccountSvr::logout(TCallerContext*) {
  {
    std::lock_guard lock(g_userChange);
    LoginManager()->SetCurrentUser(nullptr);
  }
  const std::string status = StatusObject(false, "注销成功");
  SetCurUserToken("");
  return status;
}

std::string TAccountSvr::TaxCalendarURL(TCallerContext*) { return TkvqContext().GetTaxCalendarURL(); }

// The inner scope releases the user before userinfor fetches the current user again; no current
// user answers "" rather than the status object.
std::string TAccountSvr::RefreshUser(TCallerContext* aContext) {
  {
    const auto user = CurrentUser();
    if (!user) return "";
    user->Refresh();
  }
  return userinfor(aContext);
}

// The page's UTF-8 text is converted with Utf8ToAnsi, unconvertible characters replaced, before
// encryption.
std::string TAccountSvr::EncUrl(TCallerContext* aContext) {
  return UrlEncrypt(Utf8ToAnsi(ParamText(aContext, 0), Unconvertible::Replace), UrlParamKey());
}

// Same conversion, then PKCS#7 AES with the EncA key, in hexadecimal.
std::string TAccountSvr::EncA(TCallerContext* aContext) {
  return AesEncryptHex(Utf8ToAnsi(ParamText(aContext, 0), Unconvertible::Replace), EncAKey(), apPKCS7);
}

// exchange clears the flag as it reads it, so of concurrent callers only one sees "true".
std::string TAccountSvr::isNeedHelp(TCallerContext*) {
  return TkvqContext().bIsNeedOpenHelp.exchange(false) ? "true" : "";
}

// Each entry gives exported name, method name, call type, version, invoker, and parameter and
// result descriptions; here exported names equal method names, and login, SetLoginUser and
// isNeedHelp are actASync.
const TCefActionClass& TAccountSvr::Class() {
  using A = TAccountSvr;
  static const TCefActionClass info{
      "TAccountSvr",
      "app",
      [] { return std::make_unique<TAccountSvr>(); },
      {
          {"InitEnvironment", "InitEnvironment", actALL, "1.0", CallInitMethod<A, &A::InitEnvironment>,
           {}, {"none", "nothing: it prepares the namespace, and runs by itself before the first call"}},
          {"appId", "appId", actALL, "1.0", CallActionMethod<A, &A::appId>,
           {}, {"text", "the product code"}},
          {"MsgAppId", "MsgAppId", actALL, "1.0", CallActionMethod<A, &A::MsgAppId>,
           {}, {"text", "the message centre's product code"}},
          {"AppHost", "AppHost", actALL, "1.0", CallActionMethod<A, &A::AppHost>,
           {}, {"text", "the bureau's host"}},
          {"AppCenterID", "AppCenterID", actALL, "1.0", CallActionMethod<A, &A::AppCenterID>,
           {}, {"text", "the application centre's product code"}},
          {"appver", "appver", actALL, "1.0", CallActionMethod<A, &A::appver>,
           {}, {"text", "the installed version ('1.0' when unknown)"}},
          {"areaCode", "areaCode", actALL, "1.0", CallActionMethod<A, &A::areaCode>,
           {}, {"text", "the area code with '0000' appended"}},
          {"appmac", "appmac", actALL, "1.0", CallActionMethod<A, &A::appmac>,
           {}, {"text", "the machine's MAC addresses"}},
          {"webroot", "webroot", actALL, "1.0", CallActionMethod<A, &A::webroot>,
           {}, {"text", "the program folder"}},
          {"appinfor", "appinfor", actALL, "1.0", CallActionMethod<A, &A::appinfor>,
           {}, {"json", "{\"appId\",\"appver\",\"appmac\",\"webroot\"}: those actions' answers as one object"}},
          {"login", "login", actASync, "1.0", CallActionMethod<A, &A::login>,
           {{"credentials", "json"}}, {"json", "{\"Logined\",\"Msg\"} for {\"loginName\",\"password\"}"}},
          {"SetLoginUser", "SetLoginUser", actASync, "1.0", CallActionMethod<A, &A::SetLoginUser>,
           {{"login", "json"}}, {"json", "{\"Logined\",\"Msg\"} after taking a stored login"}},
          {"UpdateLoginUser", "UpdateLoginUser", actALL, "1.0", CallActionMethod<A, &A::UpdateLoginUser>,
           {{"login", "json"}}, {"text", "'true' when the login (with loginInfo) became the current user's, then pages get UserLoginNotify; else 'false'"}},
          {"userinfor", "userinfor", actALL, "1.0", CallActionMethod<A, &A::userinfor>,
           {}, {"json", "the current user, or {\"Logined\",\"Msg\"}"}},
          {"header", "header", actALL, "1.0", CallActionMethod<A, &A::header>,
           {}, {"json", "{\"appId\",\"appkey\",\"timestamp\"}: the request headers of the application"}},
          {"GetUserToken", "GetUserToken", actALL, "1.0", CallActionMethod<A, &A::GetUserToken>,
           {}, {"text", "the current user's token"}},
          {"logout", "logout", actALL, "1.0", CallActionMethod<A, &A::logout>,
           {}, {"json", "{\"Logined\",\"Msg\"}"}},
          {"TaxCalendarURL", "TaxCalendarURL", actALL, "1.0", CallActionMethod<A, &A::TaxCalendarURL>,
           {}, {"text", "the tax calendar's address"}},
          {"RefreshUser", "RefreshUser", actALL, "1.0", CallActionMethod<A, &A::RefreshUser>,
           {}, {"json", "the current user, fetched again; '' without one"}},
          {"EncUrl", "EncUrl", actALL, "1.0", CallActionMethod<A, &A::EncUrl>,
           {{"text", "text"}}, {"text", "the text encrypted for an address parameter"}},
          {"EncA", "EncA", actALL, "1.0", CallActionMethod<A, &A::EncA>,
           {{"text", "text"}}, {"text", "the text encrypted (AES, hexadecimal)"}},
          {"isNeedHelp", "isNeedHelp", actASync, "1.0", CallActionMethod<A, &A::isNeedHelp>,
           {}, {"text", "'true' once after the user asked for help, else ''"}},
      }};
  return info;
}

}  // namespace velmora::shell
