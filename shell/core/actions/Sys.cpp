/*
 * Implements the "sys" actions: hex AES encryption and decryption of page text with one shared
 * key, a signature for requests, and start-up times. SignRequest puts appId, the secret, a
 * timestamp, the request's parameters and its body into one list. It sorts the list, URL-encodes
 * and joins the values in that order, and sends the SHA-1 hex of the result as "appkey".
 */
#include "Sys.h"

#include <atomic>
#include <chrono>

#include <nlohmann/json.hpp>

#include "ActionParams.h"
#include "AesHex.h"
#include "EpochMillis.h"
#include "KeyValueList.h"
#include "Loomhost.h"
#include "RequestDTO.h"
#include "Sha1Hex.h"
#include "ShellKeys.h"
#include "Text.h"
#include "TkvqContext.h"
#include "TraceLog.h"
#include "UrlEncoding.h"

namespace velmora::shell {

namespace {

// The signature without a configured secret still goes out, as the service may not need one;
// the deployment hears of it once.
std::string SigningSecret() {
  // exchange lets only the first caller that finds the secret empty write the log line, even
  // across threads.
  static std::atomic<bool> told{false};
  std::string secret = A2AppSecret();
  if (secret.empty() && !told.exchange(true)) Loomhost().Log("A2签名未配置应用密钥(DyncParams A2AppSecret)，以空密钥签名");
  return secret;
}

std::string SignRequest(const std::string& requestJson) {
  const std::string appId = Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "ProductCode", "");
  const std::string now = std::to_string(EpochMillis());
  const TRequestDTO request = TRequestDTO::FromJson(requestJson);
  // The request's own timestamp is used when it has one; the current time in milliseconds is used
  // only otherwise.
  const std::string timestamp = request.timeStamp.empty() ? now : request.timeStamp;
  TKeyValueList list;
  list.Add("appId", appId);
  list.Add("appSecret", SigningSecret());
  list.Add("timestamp", timestamp);
  for (const TParam& param : request.params) list.Add(param.key, param.value);
  // An empty body adds no entry, so it does not change the signature.
  if (!request.body.empty()) list.Add("bizData", request.body);
  list.SetCaseSensitive(true);
  list.Sort();
  // Texts are UTF-8 throughout, so the flag's round trip through UTF-8 changes nothing.
  std::string joined;
  // Only values are joined, in the list's sorted order; the keys never enter the hashed text.
  for (int i = 0; i < list.Count(); ++i) joined += THttpUtils::HTTPEncode(list.GetValue(i));
  // ordered_json keeps the members in the order appId, appkey, timestamp in the output.
  const nlohmann::ordered_json answer{{"appId", appId}, {"appkey", Sha1Hex(joined)}, {"timestamp", timestamp}};
  return answer.dump();
}

}  // namespace

bool TSys::InitEnvironment(TCallerContext*) { return true; }

std::string TSys::EncryptStr(TCallerContext* aContext) {
  if (ParamCount(aContext) == 0) return "";
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  try {
    // The text is converted from UTF-8 to ANSI before encryption; DecryptStr converts the result
    // back.
    result = AesEncryptHex(Utf8ToAnsi(ParamText(aContext, 0)), SysTextKey(), apLengthPrefix);
  } catch (const std::exception&) {
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  TraceLog().Write("Enc耗时：" + std::to_string(elapsed.count()));
  return result;
}

std::string TSys::DecryptStr(TCallerContext* aContext) {
  if (ParamCount(aContext) == 0) return "";
  try {
    return AnsiToUtf8(AesDecryptHex(ParamText(aContext, 0), SysTextKey(), apLengthPrefix));
  } catch (const std::exception&) {
    return "";
  }
}

std::string TSys::A2(TCallerContext* aContext) {
  if (ParamCount(aContext) == 0) return "";
  std::string result;
  try {
    // An exception while parsing or signing is logged, and the action returns "".
    result = SignRequest(ParamText(aContext, 0));
  } catch (const std::exception& e) {
    Loomhost().Log("[TAppAction.HttpRequest] 异常. %s", std::string(e.what()));
  }
  Loomhost().Log("退出TAppAction.HttpRequest.");
  return result;
}

std::string TSys::Status(TCallerContext* aContext) {
  // The name is compared without regard to case, so "loadtime" also matches.
  const std::string name = ParamText(aContext, 0);
  if (SameText(name, "LoadTime")) return std::to_string(TkvqContext().LoadTime.load());
  if (SameText(name, "InitTime")) return std::to_string(TkvqContext().InitTime.load());
  return "0";
}

std::string TSys::test(TCallerContext*) { return "这是Test的返回值"; }

const TCefActionClass& TSys::Class() {
  static const TCefActionClass info{
      "TSys",
      "sys",
      [] { return std::make_unique<TSys>(); },
      {
          {"InitEnvironment", "InitEnvironment", actALL, "1.0", CallInitMethod<TSys, &TSys::InitEnvironment>,
           {}, {"none", "nothing: it prepares the namespace, and runs by itself before the first call"}},
          {"Enc", "EncryptStr", actASync, "1.0", CallActionMethod<TSys, &TSys::EncryptStr>,
           {{"text", "text"}}, {"text", "the text encrypted, hexadecimal; '' on error"}},
          {"Dec", "DecryptStr", actASync, "1.0", CallActionMethod<TSys, &TSys::DecryptStr>,
           {{"cipher", "text"}}, {"text", "the text that sys.Enc encrypted; '' on error"}},
          {"A2", "A2", actASync, "1.0", CallActionMethod<TSys, &TSys::A2>,
           {{"request", "json"}}, {"json", "{\"appId\",\"appkey\",\"timestamp\"} signing the request; '' on error"}},
          {"Status", "Status", actASync, "1.0", CallActionMethod<TSys, &TSys::Status>,
           {{"what", "text", true}}, {"text", "the start-up time 'LoadTime' or 'InitTime' in ms; '0' for other names"}},
          {"test", "test", actASync, "1.0", CallActionMethod<TSys, &TSys::test>,
           {}, {"text", "a fixed text: the namespace answers"}},
      }};
  return info;
}

}  // namespace velmora::shell
