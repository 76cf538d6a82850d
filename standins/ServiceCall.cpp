/*
 * Sends one signed JSON POST and turns its outcome into a TServiceAnswer. A transport failure or
 * an unrecognised body gives code "-1"; a nonzero service code gives that code with the answer's
 * msg; success gives "data", or an empty object when it is missing. The signature hashes appId,
 * key and the fresh timestamp, and the token header goes out only when the token is not empty.
 */
#include "ServiceCall.h"

#include "EpochMillis.h"
#include "HttpClientImpl.h"
#include "ServiceProtocol.h"
#include "Sha1Hex.h"

namespace velmora::standins {

TServiceAnswer PostSigned(const std::string& url, const TServiceApp& app,
                          const nlohmann::json& body, const std::string& token) {
  const std::string timestamp = std::to_string(shell::EpochMillis());
  THttpHeader headers;
  headers.SetItem("Content-Type", "application/json; charset=utf-8");
  headers.SetItem(kHeaderAppId, app.AppId);
  headers.SetItem(kHeaderTimestamp, timestamp);
  headers.SetItem(kHeaderAppKey, shell::Sha1Hex(app.AppId + app.AppKey + timestamp));
  if (!token.empty()) headers.SetItem(kHeaderToken, token);

  THttpClient client(hfShell);
  client.SetTimeOut(app.TimeOutMs);
  client.SetConnectTimeOut(app.TimeOutMs);
  std::string answerText;
  if (!client.Post(url, &headers, nullptr, body.dump(), answerText))
    return {false, nullptr, "-1", "网络连接失败：" + client.GetLastError()};
  // Parsing with exceptions off turns a malformed body into a discarded value, which the next
  // check reports instead of throwing.
  const nlohmann::json answer = nlohmann::json::parse(answerText, nullptr, false);
  if (!answer.is_object() || !answer.contains("code"))
    return {false, nullptr, "-1", "服务的应答无法识别"};
  const int code = answer.value("code", -1);
  if (code != kCodeOk) return {false, nullptr, std::to_string(code), answer.value("msg", "")};
  return {true, answer.value("data", nlohmann::json::object()), "", ""};
}

}  // namespace velmora::standins
