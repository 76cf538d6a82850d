/*
 * Implements the reference-counted account objects. TVLAccountService owns one TAccountClient,
 * which it shares with every TVLUser it creates through Login or LoadUser. It also owns one
 * TVLLoginManager, which it hands out with an extra reference. A user keeps every version of its
 * texts so that pointers it returned stay usable after Refresh, and the login manager holds one
 * reference to the current user.
 */
#include "AccountObjects.h"

#include "Text.h"

namespace velmora::standins {

namespace {

// A null pointer converts to an empty string.
std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

// Returns "" unless `info` has an object "loginInfo" whose "accountId" is a string; callers treat
// "" as no account.
std::string AccountIdOf(const nlohmann::json& info) {
  const auto loginInfo = info.find("loginInfo");
  if (loginInfo == info.end() || !loginInfo->is_object()) return "";
  const auto id = loginInfo->find("accountId");
  return id != loginInfo->end() && id->is_string() ? id->get<std::string>() : "";
}

}  // namespace

TVLError::TVLError(const std::string& text) : FText(Utf8ToUtf16(text)) {}

TVLUser::TVLUser(std::shared_ptr<const TAccountClient> client, const nlohmann::json& info)
    : FClient(std::move(client)) {
  Take(info);
}

void TVLUser::Take(const nlohmann::json& info) {
  auto texts = std::make_unique<TTexts>();
  // Dumps without indentation and replaces invalid UTF-8 instead of throwing.
  texts->Info = Utf8ToUtf16(info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  texts->Token = Utf8ToUtf16(info.value("token", ""));
  texts->AccountId = Utf8ToUtf16(AccountIdOf(info));
  std::lock_guard<std::mutex> guard(FLock);
  // Texts are appended rather than replaced so that earlier pointers stay valid; back() is always
  // the newest, and the constructor's Take ensures there is at least one entry.
  FTexts.push_back(std::move(texts));
}

const char16_t* TVLUser::GetUserInfo() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTexts.back()->Info.c_str();
}

const char16_t* TVLUser::GetToken() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTexts.back()->Token.c_str();
}

const char16_t* TVLUser::GetAccountId() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTexts.back()->AccountId.c_str();
}

bool TVLUser::Refresh() {
  // Sends the newest token; on failure or a non-object answer the user keeps its current texts.
  const TServiceAnswer answer = FClient->Refresh(Utf8(GetToken()));
  if (!answer.Ok || !answer.Data.is_object()) return false;
  Take(answer.Data);
  return true;
}

TVLLoginManager::~TVLLoginManager() {
  if (FCurrentUser) FCurrentUser->Release();
}

bool TVLLoginManager::IsLogined() {
  std::lock_guard<std::mutex> guard(FLock);
  return FCurrentUser != nullptr;
}

vlaccount::IVLUser* TVLLoginManager::GetCurrentUser() {
  std::lock_guard<std::mutex> guard(FLock);
  // The returned user carries a new reference, which the caller must Release.
  if (FCurrentUser) FCurrentUser->AddRef();
  return FCurrentUser;
}

void TVLLoginManager::SetAppID(const char16_t* appId) {
  std::lock_guard<std::mutex> guard(FLock);
  FAppId = appId ? appId : u"";
}

void TVLLoginManager::SetCurrentUser(vlaccount::IVLUser* user) {
  // The new user is AddRef'd before the swap and the previous one Released after it, so setting
  // the same user again never drops its count to zero, and Release runs outside the lock.
  if (user) user->AddRef();
  vlaccount::IVLUser* previous;
  {
    std::lock_guard<std::mutex> guard(FLock);
    previous = FCurrentUser;
    FCurrentUser = user;
  }
  if (previous) previous->Release();
}

TVLAccountService::TVLAccountService()
    : FClient(std::make_shared<TAccountClient>()), FLoginManager(new TVLLoginManager()) {}

TVLAccountService::~TVLAccountService() { FLoginManager->Release(); }

vlaccount::IVLLoginManager* TVLAccountService::GetLoginManager() {
  FLoginManager->AddRef();
  return FLoginManager;
}

bool TVLAccountService::InitApp(const char16_t* appId, const char16_t* appKey,
                                const char16_t* serviceRoot) {
  FClient->Configure(Utf8(appId), Utf8(appKey), Utf8(serviceRoot));
  // Configures even when serviceRoot is null or empty, but then returns false, and later calls
  // fail with "-1".
  return serviceRoot && *serviceRoot;
}

vlaccount::IVLUser* TVLAccountService::Login(const char16_t* loginName, const char16_t* password,
                                             vlaccount::IVLError** error) {
  if (error) *error = nullptr;
  const TServiceAnswer answer = FClient->Login(Utf8(loginName), Utf8(password));
  // The answer must contain an account id; an Ok answer without one becomes an error.
  if (answer.Ok && answer.Data.is_object() && !AccountIdOf(answer.Data).empty())
    return new TVLUser(FClient, answer.Data);
  if (error) *error = new TVLError(answer.Ok ? "账户服务的应答缺少账户信息" : answer.ErrorText);
  return nullptr;
}

vlaccount::IVLUser* TVLAccountService::LoadUser(const char16_t* loginJson) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object, so
  // the result is nullptr.
  const nlohmann::json info = nlohmann::json::parse(Utf8(loginJson), nullptr, false);
  if (!info.is_object() || AccountIdOf(info).empty()) return nullptr;
  return new TVLUser(FClient, info);
}

}  // namespace velmora::standins
