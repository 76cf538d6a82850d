/*
 * Implements the "msg" actions on top of the TConsumerHelper singleton. The setter actions only
 * record the token, company list and area code. CheckReInit, called first by each fetch or
 * receipt, registers again with the library when these changed, and InitMessageCenter stores the
 * resulting registration id and success flag. GetMessage returns what the library already holds
 * and, when needed, queues a background network fetch on the TAsyGetMessage worker; that fetch
 * calls SynFetchMsg and notifies the page. Answers to the page are packed as a typed parameter
 * list.
 */
#include "MessageCenter.h"

#include <nlohmann/json.hpp>

#include "ActionParams.h"
#include "ActionRegistry.h"
#include "AsyGetMessage.h"
#include "ConsumerHelper.h"
#include "Loomhost.h"
#include "MessageFilter.h"
#include "ShellKeys.h"

namespace velmora::shell {

namespace {

// Returns "" when the member is missing or is not a string.
std::string TextMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Calls another registered action with no arguments and returns its answer text.
std::string Action(const char* name) { return CallActionByName(name, TValueList()); }

}  // namespace

// The worker belongs to the whole process, so shutting down any instance stops the background
// tasks of all of them.
bool TMessageCenter::Shutdown(unsigned timeoutMs) { return TAsyGetMessage::Instance().Stop(timeoutMs); }

bool TMessageCenter::InitEnvironment(TCallerContext*) { return true; }

void TMessageCenter::CheckReInit() {
  {
    std::lock_guard lock(FLock);
    // The previous token and list start as "null" while the current ones start empty, so the first
    // call always registers.
    if (FCurUserToken == FpreUserToken && FPreCMPList == FCurCMPList && FAreaCode == FpreAreaCode) return;
    FpreUserToken = FCurUserToken;
    FPreCMPList = FCurCMPList;
    // Clearing the list of types makes each type queue one background fetch again under the new
    // registration.
    FMsgTypes.clear();
  }
  Loomhost().Log("当前需要重新初始化MSG");
  // Runs outside FLock because InitMessageCenter takes FLock itself. Callers hold FCallLock, which
  // keeps registrations one at a time.
  Loomhost().Log(InitMessageCenter() ? "初始化MessageCenter成功!" : "初始化MessageCenter异常：");
}

bool TMessageCenter::InitMessageCenter() {
  // Parsing without exceptions: invalid text gives a value that is not an object, and the token
  // stays empty.
  const auto user = nlohmann::json::parse(Action("app.userinfor"), nullptr, false);
  const std::string token = user.is_object() ? TextMember(user, "token") : "";

  std::string areaCode;
  std::string companies;
  {
    std::lock_guard lock(FLock);
    // An area code set through SetMsgConifg becomes the one in force; otherwise a default is
    // derived from the configuration.
    if (!FAreaCode.empty()) {
      FpreAreaCode = FAreaCode;
    } else {
      // Recorded as the one to use, not as the one in force: the next call registers once more.
      FAreaCode = (Loomhost().GetControlParamsText("StaticConfig", "EnviParams", "areaCode", "") + "0000").substr(0, 6);
    }
    areaCode = FAreaCode;
    companies = FCurCMPList;
  }

  // "1" with a token, "2" without. An account name is sent only for a logged-in user.
  std::string accountType = "2";
  std::string accountName;
  if (!token.empty()) {
    accountType = "1";
    const auto loginInfo = user.find("loginInfo");
    if (loginInfo != user.end() && loginInfo->is_object()) {
      accountName = TextMember(*loginInfo, "accountId");
      Loomhost().Log("AccountName=%s", accountName);
    }
  }
  const std::string mac = Action("app.appmac");
  Loomhost().Log("msg SetConfig begin sToken = %s areaCode = %s AccountType=%s sMac=%s AccountName=%s CMPList=%s",
                 std::string(token.empty() ? "" : "***"), areaCode, accountType, mac, accountName, companies);
  const std::string appId = Action("app.MsgAppId");
  const std::string appSecret = DecryptedProductKey("MsgCenter");

  TConsumerHelper& helper = TConsumerHelper::GetInstance();
  std::string uniRegId, funParam;
  const int result = helper.SetCofig(appId, appId, appSecret, accountType, accountName, token, mac, companies, areaCode,
                                     30, 60, uniRegId, funParam);
  std::string errorCode, errorMsg;
  // The last network error is logged whatever SetCofig returned.
  helper.GetLastNetFetchError(uniRegId, errorCode, errorMsg);
  if (!errorMsg.empty()) Loomhost().Log("ErrorCode= %s ErrorMsg=%s", errorCode, errorMsg);
  Loomhost().Log("msg SetCofig END FUniRegID = %s  AccountType=%s ", uniRegId, accountType);

  std::lock_guard lock(FLock);
  FUniRegID = uniRegId;
  // A result of 0 counts as success. FisIniOK then drives EnsureInit and whether Fetch calls the
  // library at all.
  FisIniOK = result == 0;
  return FisIniOK;
}

void TMessageCenter::EnsureInit() {
  bool needed;
  {
    std::lock_guard lock(FLock);
    // An area code that was recorded but is not yet in force also triggers a registration. After
    // the first default is recorded, FpreAreaCode is still empty, so the next EnsureInit registers
    // once more.
    needed = !FisIniOK || FAreaCode != FpreAreaCode;
  }
  if (needed) InitMessageCenter();
}

std::string TMessageCenter::UniRegID() {
  std::lock_guard lock(FLock);
  return FUniRegID;
}

// Only the exact answer "[]" is replaced with the error text; any other answer is returned as it
// is.
std::string TMessageCenter::WithNetError(const std::string& json) {
  std::string errorCode, errorMsg;
  TConsumerHelper::GetInstance().GetLastNetFetchError(UniRegID(), errorCode, errorMsg);
  if (json == "[]" && !errorMsg.empty()) return "ErrorCode= " + errorCode + " ErrorMsg=" + errorMsg;
  return json;
}

std::string TMessageCenter::Fetch(TCallerContext* aContext, bool offsetMode) {
  // FCallLock is taken before CheckReInit, which takes FLock, in the order the class comment
  // requires.
  std::lock_guard calls(FCallLock);
  CheckReInit();
  std::string bizType;
  int msgCount = 0;
  std::int64_t beginOffset = 0, endOffset = 0;
  // With fewer than three arguments, bizType is empty, the count is 0 and the offsets are 0.
  if (ParamCount(aContext) >= 3) {
    bizType = ParamText(aContext, 0);
    msgCount = static_cast<std::int32_t>(ParamInt(aContext, 1));
    beginOffset = static_cast<std::int32_t>(ParamInt(aContext, 2));
    if (ParamCount(aContext) >= 4) endOffset = static_cast<std::int32_t>(ParamInt(aContext, 3));
  }
  // This type returns empty text without any fetch or packing.
  if (bizType == "InnerGetMsg") {
    Loomhost().Log("InnerGetMsg ");
    return "";
  }
  EnsureInit();
  std::string json;
  bool ready;
  {
    std::lock_guard lock(FLock);
    ready = FisIniOK;
  }
  // When not registered, json stays empty and the offsets go back as they were given.
  if (ready) {
    TConsumerHelper& helper = TConsumerHelper::GetInstance();
    std::string funParam;
    if (offsetMode) {
      helper.FetchOffsetEx(UniRegID(), bizType, msgCount, beginOffset, json, endOffset, funParam, &MessageFilter);
    } else {
      // The requested offset is kept apart, so the background task gets the page's value whatever
      // FetchEx leaves in beginOffset.
      const std::int64_t pageOffset = beginOffset;
      helper.FetchEx(UniRegID(), bizType, msgCount, json, beginOffset, endOffset, funParam, &MessageFilter);
      Loomhost().Log("异步拉数据!len=%d", static_cast<int>(json.size()));
      bool background = true;
      // An answer longer than 9 characters counts as data. Types are stored as ",type,", so "a"
      // does not match inside ",ab,".
      if (json.size() > 9) {
        std::lock_guard lock(FLock);
        const std::string listed = "," + bizType + ",";
        background = FMsgTypes.find(listed) == std::string::npos;
        if (background) FMsgTypes += listed;
      }
      // A background fetch is queued for every answer of 9 characters or fewer, and only the first
      // time a type gives data.
      if (background) {
        TValueList args;
        // These three values become bizType, count and offset for the worker's call to
        // SynFetchMsg.
        args.Add(bizType).Add(msgCount).Add(static_cast<int>(pageOffset));
        if (AddAsyncTask("后台拉消息", NTMsg, args))
          Loomhost().Log("已通知后台拉取%s", bizType);
        else
          Loomhost().Log("通知后台拉取%s失败!", bizType);
      }
    }
  }
  json = WithNetError(json);
  TValueList packed;
  // The answer is packed as three values: the JSON text, then the first offset, then the last
  // offset.
  packed.Add(json).Add(beginOffset).Add(endOffset);
  return PackFunParams(packed.Data(), packed.Count());
}

std::string TMessageCenter::GetMessage(TCallerContext* aContext) { return Fetch(aContext, false); }

std::string TMessageCenter::GetMessageOffset(TCallerContext* aContext) { return Fetch(aContext, true); }

std::string TMessageCenter::SendMsgReceipt(TCallerContext* aContext) {
  std::lock_guard calls(FCallLock);
  CheckReInit();
  int result = 0;
  // With fewer than two arguments the library is not called, and the answer packs 0.
  if (ParamCount(aContext) >= 2) {
    const auto msgId = static_cast<std::int32_t>(ParamInt(aContext, 0));
    const auto receipt = static_cast<std::int32_t>(ParamInt(aContext, 1));
    EnsureInit();
    std::string funParam;
    result = TConsumerHelper::GetInstance().SendMsgReceipt(UniRegID(), msgId, receipt, funParam);
  }
  TValueList packed;
  packed.Add(result);
  return PackFunParams(packed.Data(), packed.Count());
}

std::string TMessageCenter::SetMsgEnterprise(TCallerContext* aContext) {
  // The setters only record values under FLock. They take effect at the next CheckReInit.
  if (ParamCount(aContext) == 0) return "false";
  std::lock_guard lock(FLock);
  FCurCMPList = ParamText(aContext, 0);
  return "true";
}

std::string TMessageCenter::SetCurUserToken(TCallerContext* aContext) {
  if (ParamCount(aContext) == 0) return "false";
  std::lock_guard lock(FLock);
  FCurUserToken = ParamText(aContext, 0);
  return "true";
}

// Called by the background worker with the task's context. It asks the network first through
// HttpRequestFetch and then reads the result with FetchEx, using the current registration id.
std::string TMessageCenter::SynFetchMsg(TCallerContext* aContext) {
  std::lock_guard calls(FCallLock);
  CheckReInit();
  if (ParamCount(aContext) < 3) return "";
  const std::string bizType = ParamText(aContext, 0);
  const auto msgCount = static_cast<std::int32_t>(ParamInt(aContext, 1));
  std::int64_t beginOffset = static_cast<std::int32_t>(ParamInt(aContext, 2));
  std::int64_t endOffset = 0;
  Loomhost().Log("同步去消息中心拉数据!");
  TConsumerHelper& helper = TConsumerHelper::GetInstance();
  std::string funParam, json;
  const std::string uniRegId = UniRegID();
  helper.HttpRequestFetch(uniRegId, funParam);
  helper.FetchEx(uniRegId, bizType, msgCount, json, beginOffset, endOffset, funParam, &MessageFilter);
  Loomhost().Log("同步拉数据!len=%d", static_cast<int>(json.size()));
  return json;
}

std::string TMessageCenter::SetMsgConifg(TCallerContext* aContext) {
  std::lock_guard lock(FLock);
  // The area code is cleared even without an argument, so the next registration falls back to the
  // configured default.
  FAreaCode.clear();
  if (ParamCount(aContext) == 0) return "false";
  FAreaCode = ParamText(aContext, 0);
  return "true";
}

const TCefActionClass& TMessageCenter::Class() {
  using M = TMessageCenter;
  // The table is built once, on the first call, and maps each action name to its method and
  // parameter list.
  static const TCefActionClass info{
      "TMessageCenter",
      "msg",
      [] { return std::make_unique<TMessageCenter>(); },
      {
          {"InitEnvironment", "InitEnvironment", actALL, "1.0", CallInitMethod<M, &M::InitEnvironment>,
           {}, {"none", "nothing: it prepares the namespace, and runs by itself before the first call"}},
          {"GetMessage", "GetMessage", actASync, "1.0", CallActionMethod<M, &M::GetMessage>,
           {{"bizType", "text"}, {"count", "integer"}, {"firstOffset", "integer"}, {"lastOffset", "integer", true}}, {"json", "{\"paramTypes\",\"paramValues\"}: the messages (JSON array text), the first and the last offset"}},
          {"GetMessageOffset", "GetMessageOffset", actASync, "1.0", CallActionMethod<M, &M::GetMessageOffset>,
           {{"bizType", "text"}, {"count", "integer"}, {"firstOffset", "integer"}, {"lastOffset", "integer", true}}, {"json", "as msg.GetMessage, fetched by offset"}},
          {"SendMsgReceipt", "SendMsgReceipt", actASync, "1.0", CallActionMethod<M, &M::SendMsgReceipt>,
           {{"messageId", "integer"}, {"receipt", "integer"}}, {"json", "{\"paramTypes\",\"paramValues\"}: the library's result"}},
          {"SetMsgEnterprise", "SetMsgEnterprise", actALL, "1.0", CallActionMethod<M, &M::SetMsgEnterprise>,
           {{"enterprises", "text"}}, {"text", "'true' when set (the user's enterprise list); 'false' without it"}},
          {"SetCurUserToken", "SetCurUserToken", actALL, "1.0", CallActionMethod<M, &M::SetCurUserToken>,
           {{"token", "text"}}, {"text", "'true' when set (the current user's token); 'false' without it"}},
          {"SynFetchMsg", "SynFetchMsg", actALL, "1.0", CallActionMethod<M, &M::SynFetchMsg>,
           {{"bizType", "text"}, {"count", "integer"}, {"firstOffset", "integer"}}, {"json", "the messages (JSON array), fetched from the network; '' with fewer arguments"}},
          {"SetMsgConifg", "SetMsgConifg", actALL, "1.0", CallActionMethod<M, &M::SetMsgConifg>,
           {{"areaCode", "text"}}, {"text", "'true' when set (the message area code); 'false' without it"}},
      }};
  return info;
}

}  // namespace velmora::shell
