/*
 * Declares the four COM-style account classes built on com::TRefCounted, each exposing its
 * interface id as IID. TVLAccountService creates the login manager and the users, and shares its
 * TAccountClient with the users. TVLLoginManager and TVLAccountService have private destructors,
 * so only their friend com::TRefCounted can destroy them.
 */
#pragma once
// The library's objects: the account service, its login manager, users and log-in errors.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AccountClient.h"
#include "RefCounted.h"
#include "VLAccountIntf.h"

namespace velmora::standins {

// Wraps one error text, converted to UTF-16 once so that GetErrorText can return a pointer that
// lives as long as the object.
class TVLError final : public com::TRefCounted<TVLError, vlaccount::IVLError> {
public:
  static constexpr const vlaccount::GUID& IID = vlaccount::IID_IVLError;

  explicit TVLError(const std::string& text);
  const char16_t* GetErrorText() override { return FText.c_str(); }

private:
  std::u16string FText;
};

class TVLUser final : public com::TRefCounted<TVLUser, vlaccount::IVLUser> {
public:
  static constexpr const vlaccount::GUID& IID = vlaccount::IID_IVLUser;

  // `info` holds "token" and "loginInfo": {"accountId"}.
  TVLUser(std::shared_ptr<const TAccountClient> client, const nlohmann::json& info);
  // These pointers point into the newest TTexts and stay valid until the user is destroyed, even
  // after later refreshes.
  const char16_t* GetUserInfo() override;
  const char16_t* GetToken() override;
  const char16_t* GetAccountId() override;
  // Returns false and keeps the old texts when the service refuses or answers without an object.
  bool Refresh() override;

private:
  struct TTexts {
    std::u16string Info, Token, AccountId;
  };
  void Take(const nlohmann::json& info);

  std::shared_ptr<const TAccountClient> FClient;
  // Guards FTexts; FClient is set only in the constructor.
  std::mutex FLock;
  // Texts handed out stay valid while the user lives, also after a refresh replaced them.
  std::vector<std::unique_ptr<TTexts>> FTexts;
};

class TVLLoginManager final : public com::TRefCounted<TVLLoginManager, vlaccount::IVLLoginManager> {
public:
  static constexpr const vlaccount::GUID& IID = vlaccount::IID_IVLLoginManager;

  bool IsLogined() override;
  vlaccount::IVLUser* GetCurrentUser() override;
  void SetAppID(const char16_t* appId) override;
  void SetCurrentUser(vlaccount::IVLUser* user) override;

private:
  friend class com::TRefCounted<TVLLoginManager, vlaccount::IVLLoginManager>;
  ~TVLLoginManager();

  std::mutex FLock;
  std::u16string FAppId;
  // Holds one reference to the user it points at, or is null when nobody is logged in;
  // SetCurrentUser swaps it and the destructor releases it.
  vlaccount::IVLUser* FCurrentUser = nullptr;
};

class TVLAccountService final : public com::TRefCounted<TVLAccountService, vlaccount::IVLAccountService> {
public:
  static constexpr const vlaccount::GUID& IID = vlaccount::IID_IVLAccountService;

  TVLAccountService();
  vlaccount::IVLLoginManager* GetLoginManager() override;
  bool InitApp(const char16_t* appId, const char16_t* appKey,
               const char16_t* serviceRoot) override;
  vlaccount::IVLUser* Login(const char16_t* loginName, const char16_t* password,
                            vlaccount::IVLError** error) override;
  vlaccount::IVLUser* LoadUser(const char16_t* loginJson) override;

private:
  friend class com::TRefCounted<TVLAccountService, vlaccount::IVLAccountService>;
  ~TVLAccountService();

  std::shared_ptr<TAccountClient> FClient;
  // Released once in the destructor; GetLoginManager adds one reference for each caller.
  TVLLoginManager* FLoginManager;
};

}  // namespace velmora::standins
