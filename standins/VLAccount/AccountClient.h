#pragma once
// The account service at the root InitApp gave, signed with the application's key.
#include <mutex>
#include <string>

#include "ServiceCall.h"

namespace velmora::standins {

class TAccountClient {
public:
  void Configure(std::string appId, std::string appKey, std::string serviceRoot);
  TServiceAnswer Login(const std::string& loginName, const std::string& password) const;
  TServiceAnswer Refresh(const std::string& token) const;

private:
  TServiceAnswer Post(const char* path, const nlohmann::json& body,
                      const std::string& token) const;

  mutable std::mutex FLock;
  TServiceApp FApp;
  std::string FServiceRoot;
};

}  // namespace velmora::standins
