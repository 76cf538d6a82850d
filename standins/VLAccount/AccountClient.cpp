/*
 * Holds the application id, key and service root under a lock, and sends account log-in and token
 * refresh as signed POSTs through PostSigned. Configure must come first; until then every call
 * answers with error code "-1".
 */
#include "AccountClient.h"

#include "ServiceProtocol.h"

namespace velmora::standins {

void TAccountClient::Configure(std::string appId, std::string appKey, std::string serviceRoot) {
  std::lock_guard<std::mutex> guard(FLock);
  FApp.AppId = std::move(appId);
  FApp.AppKey = std::move(appKey);
  FServiceRoot = std::move(serviceRoot);
}

TServiceAnswer TAccountClient::Login(const std::string& loginName,
                                     const std::string& password) const {
  return Post(kAccountLogin, {{"loginName", loginName}, {"password", password}}, "");
}

TServiceAnswer TAccountClient::Refresh(const std::string& token) const {
  return Post(kAccountRefresh, nlohmann::json::object(), token);
}

TServiceAnswer TAccountClient::Post(const char* path, const nlohmann::json& body,
                                    const std::string& token) const {
  TServiceApp app;
  std::string root;
  {
    // The settings are copied under the lock so that a concurrent Configure cannot change them
    // mid-request, while the request itself runs unlocked.
    std::lock_guard<std::mutex> guard(FLock);
    app = FApp;
    root = FServiceRoot;
  }
  if (root.empty()) return {false, nullptr, "-1", "账户服务尚未初始化"};
  return PostSigned(root + path, app, body, token);
}

}  // namespace velmora::standins
