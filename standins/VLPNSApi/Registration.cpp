/*
 * Ties one push configuration to its SQLite store and talks to the push service. Post signs every
 * request with the configured app id, secret and timeout, and records the last error code and
 * text, clearing both on success. FetchFromService and SendReceipt build on Post.
 */
#include "Registration.h"

#include <cstdlib>

#include "ServiceProtocol.h"
#include "Sha1Hex.h"

namespace velmora::standins {

namespace {

// Where the push service is: the deployment of this stand-in says so.
std::string ServiceRoot() {
  // The variable is read on every Post, so a change takes effect on the next call.
  const char* root = std::getenv("VELMORA_VLPNS_SERVICE");
  return root ? root : "";
}

}  // namespace

std::string RegistrationId(const TPushConfig& config) {
  // Fields are joined with newlines so that, for example, "ab"+"c" and "a"+"bc" hash differently;
  // the id is "VLPNS" plus the first 24 characters of the hash. Token, secret and MAC are left
  // out, so changing them keeps the id.
  return "VLPNS" + shell::Sha1Hex(config.ClientId + "\n" + config.AppId + "\n" +
                                  config.AccountType + "\n" + config.AccountName + "\n" +
                                  config.AreaCode + "\n" + config.Companies)
                       .substr(0, 24);
}

TRegistration::TRegistration(std::string id, const std::string& storeFolder)
    : FId(std::move(id)), FStore(std::make_unique<TMessageStore>(storeFolder + FId + ".db")) {}

void TRegistration::Configure(const TPushConfig& config) { FConfig = config; }

bool TRegistration::Post(const char* path, const nlohmann::json& body, TServiceAnswer& answer) {
  const std::string root = ServiceRoot();
  if (root.empty()) {
    answer = {false, nullptr, "-1", "未配置消息服务地址"};
  } else {
    const TServiceApp app{FConfig.AppId, FConfig.AppSecret,
                          static_cast<std::uint32_t>(FConfig.TimeoutSeconds) * 1000};
    answer = PostSigned(root + path, app, body, FConfig.Token);
  }
  FErrorCode = answer.Ok ? "" : answer.ErrorCode;
  FErrorText = answer.Ok ? "" : answer.ErrorText;
  return answer.Ok;
}

bool TRegistration::FetchFromService() {
  TServiceAnswer answer;
  if (!Post(kPushFetch,
            {{"accountType", FConfig.AccountType},
             {"accountName", FConfig.AccountName},
             {"areaCode", FConfig.AreaCode},
             {"companies", FConfig.Companies},
             {"after", FStore->LastMsgId()}},
            answer))
    return false;
  // A missing "messages" member adds nothing.
  FStore->Add(answer.Data.value("messages", nlohmann::json::array()));
  return true;
}

std::int32_t TRegistration::SendReceipt(std::int32_t msgId, std::int32_t receipt) {
  TServiceAnswer answer;
  if (Post(kPushReceipt,
           {{"msgId", msgId}, {"receipt", receipt}, {"accountName", FConfig.AccountName}},
           answer)) {
    FStore->SetReceipt(msgId, receipt);
    return 0;
  }
  // "-1" marks a call that got no answer, including the case of no configured root, and maps to
  // -2; any other code goes through atoi.
  return answer.ErrorCode == "-1" ? -2 : std::atoi(answer.ErrorCode.c_str());
}

}  // namespace velmora::standins
