#pragma once
// One registration of SetConfig: who is asking, where the push service is, the local store and
// the last network error.
#include <cstdint>
#include <memory>
#include <string>

#include "MessageStore.h"
#include "ServiceCall.h"

namespace velmora::standins {

struct TPushConfig {
  std::string ClientId, AppId, AppSecret, AccountType, AccountName, Token, Mac, Companies,
      AreaCode;
  std::int32_t TimeoutSeconds = 60;
};

class TRegistration {
public:
  // The store lies in `storeFolder`, named after the id.
  TRegistration(std::string id, const std::string& storeFolder);
  const std::string& Id() const { return FId; }
  void Configure(const TPushConfig& config);
  const TPushConfig& Config() const { return FConfig; }
  TMessageStore& Store() { return *FStore; }

  // Fetches what the push service has beyond the store's newest message into the store.
  bool FetchFromService();
  // 0 when the service took it, its code when it refused, -2 when it did not answer.
  std::int32_t SendReceipt(std::int32_t msgId, std::int32_t receipt);

  const std::string& LastErrorCode() const { return FErrorCode; }
  const std::string& LastErrorText() const { return FErrorText; }

private:
  bool Post(const char* path, const nlohmann::json& body, TServiceAnswer& answer);

  std::string FId;
  TPushConfig FConfig;
  std::unique_ptr<TMessageStore> FStore;
  std::string FErrorCode, FErrorText;
};

// The id of a registration: the same for the same application, account and area.
std::string RegistrationId(const TPushConfig& config);

}  // namespace velmora::standins
