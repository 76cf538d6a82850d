// VLAccount.so loaded and called the way the shell calls it, against the development service.
#include "DevServer.h"
#include "DynamicLibrary.h"
#include "Sandbox.h"
#include "Text.h"
#include "VLAccountIntf.h"
#include "WindowMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <nlohmann/json.hpp>

namespace velmora::standins {
namespace {

using namespace vlaccount;

constexpr char16_t kAppId[] = u"07380100010000";
constexpr char16_t kAppKey[] = u"demo-account-key";

// Turns a null wide text into "(none)" so that a null return still prints and compares, rather
// than being handed to the conversion.
std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : "(none)"; }

class AccountStandInTest : public velmora::testing::SandboxTest {
protected:
  // The order matters: root_ needs the running server's BaseUrl, and service_ can only be read
  // from the cell after Initialize has run on the entry record.
  void SetUp() override {
    SandboxTest::SetUp();
    server_ = std::make_unique<devserver::TDevServer>(VELMORA_SAMPLE_DEVSERVER_DIR);
    // A zero from Start fails the whole setup, so every test can rely on a reachable service at
    // root_.
    ASSERT_NE(server_->Start(), 0);
    root_ = Utf8ToUtf16(server_->BaseUrl() + "/tkvq-basic-web");

    library_ = DynamicLibrary::Load(velmora::testing::BinDir() + "VLAccount.so");
    ASSERT_TRUE(library_) << library_.ErrorText();
    // The shell finds the library's record through the class it registered for the program.
    const auto windowClass = GetClassInfo(ProgramInstance(), kEntryClassName);
    ASSERT_TRUE(windowClass);
    // The registered class's window-procedure field carries the library's TVLAccountEntry record,
    // not a procedure; comparing Size catches a record whose layout differs from the header.
    entry_ = static_cast<const TVLAccountEntry*>(windowClass->lpfnWndProc);
    ASSERT_EQ(entry_->Size, sizeof(TVLAccountEntry));
    entry_->Initialize(entry_->Variable, ProgramInstance());
    // AccountCell is called with the entry and gives the cell that holds the service; after
    // Initialize that cell must hold a service.
    service_ = *(*entry_->AccountCell)(entry_);
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    // entry_ stays null when SetUp stopped before the lookup, so Finalize runs only on a record
    // that was initialized; afterwards the cell must be cleared.
    if (entry_) {
      entry_->Finalize(entry_->Variable, ProgramInstance());
      EXPECT_EQ(*(*entry_->AccountCell)(entry_), nullptr);
    }
  }

  // Exactly one of user and failure must come back set. The error text is copied out before the
  // error object is released, and the caller owns the returned user.
  IVLUser* Login(const char16_t* name, const char16_t* password, std::string* error) {
    IVLError* failure = nullptr;
    IVLUser* user = service_->Login(name, password, &failure);
    EXPECT_TRUE((user == nullptr) != (failure == nullptr));
    if (failure) {
      *error = Utf8(failure->GetErrorText());
      failure->Release();
    }
    return user;
  }

  std::unique_ptr<devserver::TDevServer> server_;
  std::u16string root_;
  DynamicLibrary library_;
  const TVLAccountEntry* entry_ = nullptr;
  IVLAccountService* service_ = nullptr;
};

TEST_F(AccountStandInTest, LogsInRefreshesAndLogsOutThroughTheLoginManager) {
  ASSERT_TRUE(service_->InitApp(kAppId, kAppKey, root_.c_str()));
  IVLLoginManager* manager = service_->GetLoginManager();
  manager->SetAppID(kAppId);
  // Clearing the current user before anyone has logged in must be harmless and leave the manager
  // logged out.
  manager->SetCurrentUser(nullptr);  // a log-out with nobody logged in
  EXPECT_FALSE(manager->IsLogined());
  EXPECT_EQ(manager->GetCurrentUser(), nullptr);

  std::string error;
  IVLUser* user = Login(u"demo", u"demo1234", &error);
  ASSERT_NE(user, nullptr) << error;
  // The raw token pointer is kept so that, after Refresh, it can be shown to still point at the
  // old text.
  const char16_t* firstToken = user->GetToken();
  const std::string token = Utf8(firstToken);
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(Utf8(user->GetAccountId()), "440300199001010011");
  const auto info = nlohmann::json::parse(Utf8(user->GetUserInfo()));
  EXPECT_EQ(info["token"], token);
  EXPECT_EQ(info["loginInfo"]["accountId"], "440300199001010011");
  EXPECT_EQ(info["loginInfo"]["userName"], "演示用户");

  manager->SetCurrentUser(user);
  EXPECT_TRUE(manager->IsLogined());
  // GetCurrentUser hands out its own reference, released below apart from the one Login gave.
  IVLUser* current = manager->GetCurrentUser();
  EXPECT_EQ(current, user);

  // A refresh brings a new token; the text handed out before stays readable.
  EXPECT_TRUE(current->Refresh());
  EXPECT_NE(Utf8(user->GetToken()), token);
  EXPECT_EQ(Utf8(firstToken), token);
  current->Release();

  manager->SetCurrentUser(nullptr);
  EXPECT_FALSE(manager->IsLogined());
  user->Release();
  manager->Release();
}

TEST_F(AccountStandInTest, ObjectsAreReferenceCounted) {
  IVLLoginManager* manager = service_->GetLoginManager();
  void* object = nullptr;
  EXPECT_EQ(manager->QueryInterface(IID_IVLLoginManager, &object), S_OK);
  EXPECT_EQ(object, manager);
  EXPECT_EQ(manager->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(manager->QueryInterface(IID_IVLUser, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Two from the queries, one from GetLoginManager, one the service holds.
  EXPECT_EQ(manager->AddRef(), 5u);
  // Each Release returns the count left after it: 5 drops to 4, 3, 2, 1. The last reference is the
  // service's own, so the manager survives the test.
  for (std::uint32_t expected : {4u, 3u, 2u, 1u}) EXPECT_EQ(manager->Release(), expected);
}

TEST_F(AccountStandInTest, FailedLoginsSayWhyAndNeverRepeatThePassword) {
  struct Case {
    const char16_t* key;
    bool serviceUp;
    const char16_t* password;
    std::string error;  // the start of the error text
  } cases[] = {
      {kAppKey, true, u"wrong-pass", "用户名或密码错误"},
      {u"not-the-key", true, u"demo1234", "应用未注册或签名不正确"},
      {kAppKey, false, u"demo1234", "网络连接失败："},
  };
  // The down-service case must stay last: once Stop runs, the server stays stopped for the rest of
  // the loop.
  for (const auto& [key, serviceUp, password, expected] : cases) {
    if (!serviceUp) server_->Stop();
    service_->InitApp(kAppId, key, root_.c_str());
    std::string error;
    IVLUser* user = Login(u"demo", password, &error);
    EXPECT_EQ(user, nullptr);
    // An rfind at position 0 succeeds only when the error text starts with the expected words.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    // The password must not appear anywhere in the error text.
    EXPECT_EQ(error.find(Utf8(password)), std::string::npos);
  }
}

// The shell calls the library from its page thread and its action worker at once.
TEST_F(AccountStandInTest, ServesTwoThreadsAtOnce) {
  ASSERT_TRUE(service_->InitApp(kAppId, kAppKey, root_.c_str()));
  IVLLoginManager* manager = service_->GetLoginManager();
  // Releasing the user right after SetCurrentUser leaves the manager's reference as the only one
  // keeping it alive while the main thread reads it.
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      std::string error;
      IVLUser* user = Login(u"demo", u"demo1234", &error);
      ASSERT_NE(user, nullptr) << error;
      manager->SetCurrentUser(user);
      user->Release();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Before the worker's first login there may be no current user, so a null result is skipped.
    if (IVLUser* current = manager->GetCurrentUser()) {
      EXPECT_EQ(Utf8(current->GetAccountId()), "440300199001010011");
      EXPECT_FALSE(Utf8(current->GetToken()).empty());
      current->Release();
    }
  }
  worker.join();
  // After the join, the last login of the worker is still the current user.
  EXPECT_TRUE(manager->IsLogined());
  manager->SetCurrentUser(nullptr);
  manager->Release();
}

TEST_F(AccountStandInTest, LoadsAStoredLoginOnlyWithAnAccountId) {
  // A stored login needs a loginInfo object with a non-empty accountId; a token and accountId
  // given that way come back unchanged.
  IVLUser* user = service_->LoadUser(
      uR"({"token":"t-1","loginInfo":{"accountId":"A-2","loginName":"x"}})");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(Utf8(user->GetAccountId()), "A-2");
  EXPECT_EQ(Utf8(user->GetToken()), "t-1");
  user->Release();
  // Empty text, non-JSON, an array, an empty object, a missing or empty accountId, and a loginInfo
  // that is not an object must each give no user.
  for (const char16_t* text : {u"", u"not json", u"[]", u"{}", uR"({"loginInfo":{}})",
                               uR"({"loginInfo":{"accountId":""}})", uR"({"loginInfo":"A-2"})"})
    EXPECT_EQ(service_->LoadUser(text), nullptr) << Utf8(text);
}

}  // namespace
}  // namespace velmora::standins
