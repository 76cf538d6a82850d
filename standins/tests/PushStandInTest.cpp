// VLPNSApi.so loaded and called the way the shell calls it, against the development service.
#include "DevServer.h"
#include "DynamicLibrary.h"
#include "FileCopy.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"
#include "VLPNSApiIntf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <nlohmann/json.hpp>

namespace velmora::standins {
namespace {

using namespace vlpns;

// What the result callback delivered during the last export call.
std::string gDelivered;
// Keeps only the delivered JSON in gDelivered and ignores the second text. Fetch resets gDelivered
// to "(not called)" first, so a missing callback shows up in the comparison.
void Collect(const char16_t* json, const char16_t*) { gDelivered = Utf16ToUtf8(json); }

// Drops promotions that have expired (by text comparison, as the shell does).
std::int32_t DropExpired(const char16_t* messageObj) {
  const auto message = nlohmann::json::parse(Utf16ToUtf8(messageObj));
  const std::string expires = message.value("expireTime", "");
  // A nonzero result keeps the message. The text comparison works because the format puts the year
  // first with fixed widths, so "2025-12-31 23:59:59" sorts below the cutoff and is dropped.
  return expires.empty() || expires >= "2026-01-01 00:00:00";
}

class PushStandInTest : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    server_ = std::make_unique<devserver::TDevServer>(VELMORA_SAMPLE_DEVSERVER_DIR);
    ASSERT_NE(server_->Start(), 0);
    // The library is pointed at the dev server's /vlpns path before it is loaded; TearDown removes
    // the variable so later tests do not inherit it.
    setenv("VELMORA_VLPNS_SERVICE", (server_->BaseUrl() + "/vlpns").c_str(), 1);
    // Where the shell looks for it.
    const std::string folder = SystemDrive() + "/VelMora/VLPNS/";
    int error = 0;
    ASSERT_TRUE(ForceDirectories(folder));
    // The library is copied into the folder on the system drive and loaded from there, under the
    // name that LibraryFileName gives for the DLL name.
    ASSERT_TRUE(CopyFileOver(velmora::testing::BinDir() + "VLPNSApi.so", folder + "VLPNSApi.so", error));
    library_ = DynamicLibrary::Load(folder + LibraryFileName("VLPNSApi.dll"));
    ASSERT_TRUE(library_) << library_.ErrorText();
    setConfig_ = library_.Bind<std::remove_pointer_t<TSetConfig>>("SetConfig");
    fetchEx_ = library_.Bind<std::remove_pointer_t<TFetchEx>>("FetchEx");
    fetchOffsetEx_ = library_.Bind<std::remove_pointer_t<TFetchOffsetEx>>("FetchOffsetEx");
    httpRequestFetch_ = library_.Bind<std::remove_pointer_t<THttpRequestFetch>>("HttpRequestFetch");
    sendMsgReceipt_ = library_.Bind<std::remove_pointer_t<TSendMsgReceipt>>("SendMsgReceipt");
    lastError_ = library_.Bind<std::remove_pointer_t<TGetLastNetFetchError>>("GetLastNetFetchError");
    // These three exports are only checked for presence; no test calls them.
    for (const char* name : {"AttachToMsgDB", "FetchAEx", "FilterQuery"})
      EXPECT_NE(library_.Symbol(name), nullptr) << name;
  }
  void TearDown() override { unsetenv("VELMORA_VLPNS_SERVICE"); }

  // Registers as the shell does; each test its own client id, so its own registration.
  std::u16string Register(const char16_t* appSecret = u"demo-message-key") {
    // The current test's name serves as the client id, so each test gets a separate registration
    // and its own .db store.
    const std::u16string client =
        Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The buffer sizes are byte counts, halved into char16_t units; the library writes through the
    // pointer-to-pointer arguments.
    std::u16string id(kUniRegIdBytes / 2, u'\0'), param(kFunParamBytes / 2, u'\0');
    char16_t* idBuffer = id.data();
    char16_t* paramBuffer = param.data();
    const std::int32_t code =
        setConfig_(client.c_str(), u"07380100020000", appSecret, u"1", u"440300199001010011",
                   u"token-1", u"00-1A-2B-3C-4D-5E", u"", u"440300", 30, 60, &idBuffer,
                   &paramBuffer);
    EXPECT_EQ(code, 0) << Utf16ToUtf8(param.c_str());
    // Building from c_str() cuts the id at its first zero and drops the unused rest of the buffer.
    return id.c_str();
  }
  // begin and end are passed in and read back, and filter is optional. The result is whatever the
  // callback delivered during this one call.
  std::string Fetch(const std::u16string& id, const char16_t* bizType, int count,
                    std::int64_t& begin, std::int64_t& end, TQueryFilter filter = nullptr) {
    gDelivered = "(not called)";
    std::u16string param(kFunParamBytes / 2, u'\0');
    char16_t* paramBuffer = param.data();
    EXPECT_EQ(fetchEx_(id.c_str(), bizType, count, &Collect, u"", &begin, &end, &paramBuffer,
                       filter),
              0);
    return gDelivered;
  }
  std::pair<std::string, std::string> LastError(const std::u16string& id) {
    std::u16string code(kErrorTextBytes / 2, u'\0'), text(kErrorTextBytes / 2, u'\0');
    char16_t* codeBuffer = code.data();
    char16_t* textBuffer = text.data();
    lastError_(id.c_str(), &codeBuffer, &textBuffer);
    return {Utf16ToUtf8(code.c_str()), Utf16ToUtf8(text.c_str())};
  }
  static std::vector<std::int64_t> Offsets(const std::string& json) {
    std::vector<std::int64_t> offsets;
    for (const auto& message : nlohmann::json::parse(json)) offsets.push_back(message["offset"]);
    return offsets;
  }

  std::unique_ptr<devserver::TDevServer> server_;
  DynamicLibrary library_;
  TSetConfig setConfig_ = nullptr;
  TFetchEx fetchEx_ = nullptr;
  TFetchOffsetEx fetchOffsetEx_ = nullptr;
  THttpRequestFetch httpRequestFetch_ = nullptr;
  TSendMsgReceipt sendMsgReceipt_ = nullptr;
  TGetLastNetFetchError lastError_ = nullptr;
};

TEST_F(PushStandInTest, RegistersFillsItsStoreAndReadsByOffsets) {
  const std::u16string id = Register();
  ASSERT_FALSE(id.empty());
  EXPECT_LT(id.size(), kUniRegIdBytes / 2);
  EXPECT_TRUE(FileExists(SystemDrive() + "/VelMora/VLPNS/Data/" + Utf16ToUtf8(id) + ".db"));
  EXPECT_EQ(LastError(id), std::make_pair(std::string(), std::string()));

  std::int64_t begin = 0, end = 0;
  const auto notices = nlohmann::json::parse(Fetch(id, u"000000_ZYTZ", 10, begin, end));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]["title"], "申报期提醒");
  EXPECT_EQ(notices[0]["isDiscard"], "false");
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 2);
  // Nothing after the last one: "[]", offsets as they were.
  EXPECT_EQ(Fetch(id, u"000000_ZYTZ", 10, begin = 2, end = 0), "[]");
  EXPECT_EQ(begin, 2);

  // New messages reach the store only through HttpRequestFetch.
  for (int i = 0; i < 5; ++i) server_->AddMessage(R"({"bizType":"T","title":"t"})");
  // Messages added on the server do not show until HttpRequestFetch pulls them into the local
  // store.
  EXPECT_EQ(Fetch(id, u"T", 10, begin = 0, end = 0), "[]");
  char16_t* noParam = nullptr;
  EXPECT_EQ(httpRequestFetch_(id.c_str(), &noParam), 0);
  // Starting at begin 0 with count 2 gives 1,2, and starting at begin 2 gives 3,4, so begin is the
  // last offset already read. With count 0, begin 1 and end 3 give 2,3, which is everything after
  // begin up to end.
  EXPECT_EQ(Offsets(Fetch(id, u"T", 2, begin = 0, end = 0)), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(Offsets(Fetch(id, u"T", 2, begin = 2, end = 0)), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(Offsets(Fetch(id, u"T", 0, begin = 1, end = 3)), (std::vector<std::int64_t>{2, 3}));

  // Backwards from below an offset, 0 meaning from the newest.
  std::int64_t lowest = 0;
  gDelivered.clear();
  // Starting offset 0 reads from the newest, giving 5,4 and setting lowest to 4; passing 4 back
  // gives 3,2.
  EXPECT_EQ(fetchOffsetEx_(id.c_str(), u"T", 2, 0, &Collect, u"", &lowest, &noParam, nullptr), 0);
  EXPECT_EQ(Offsets(gDelivered), (std::vector<std::int64_t>{5, 4}));
  EXPECT_EQ(lowest, 4);
  EXPECT_EQ(fetchOffsetEx_(id.c_str(), u"T", 2, lowest, &Collect, u"", &lowest, &noParam, nullptr), 0);
  EXPECT_EQ(Offsets(gDelivered), (std::vector<std::int64_t>{3, 2}));
}

// The shell fetches on its action worker while its message worker fetches from the network and
// the page sends receipts.
TEST_F(PushStandInTest, ServesThreeThreadsAtOnce) {
  const std::u16string id = Register();
  for (int i = 0; i < 20; ++i) server_->AddMessage(R"({"bizType":"T"})");
  std::thread network([&] {
    char16_t* noParam = nullptr;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(httpRequestFetch_(id.c_str(), &noParam), 0);
  });
  std::thread receipts([&] {
    char16_t* noParam = nullptr;
    // Receipts for message ids 1 to 10 race against the network pulls and the fetches; all ten
    // must still reach the server.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(sendMsgReceipt_(id.c_str(), i, 1, &noParam), 0);
  });
  for (int i = 0; i < 50; ++i) {
    std::int64_t begin = 0, end = 0;
    EXPECT_TRUE(nlohmann::json::parse(Fetch(id, u"T", 5, begin, end)).is_array());
  }
  network.join();
  receipts.join();
  EXPECT_EQ(server_->Receipts().size(), 10u);
}

TEST_F(PushStandInTest, FilterDropsMessagesAndOffsetsStillMovePastThem) {
  const std::u16string id = Register();
  std::int64_t begin = 0, end = 0;
  const auto kept = nlohmann::json::parse(Fetch(id, u"xctp", 10, begin, end, &DropExpired));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["title"], "宣传推送");
  // An end of 2 with only one message kept shows that the filtered message still moved the offset.
  EXPECT_EQ(end, 2);  // the expired one was looked at
}

TEST_F(PushStandInTest, ReceiptsReachTheService) {
  const std::u16string id = Register();
  char16_t* noParam = nullptr;
  EXPECT_EQ(sendMsgReceipt_(id.c_str(), 1, 2, &noParam), 0);
  const auto receipts = server_->Receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].MsgId, 1);
  EXPECT_EQ(receipts[0].Receipt, 2);
  EXPECT_EQ(receipts[0].AccountName, "440300199001010011");
  // An unknown message id answers 1004, and the service's error text is kept for LastError.
  EXPECT_EQ(sendMsgReceipt_(id.c_str(), 999, 1, &noParam), 1004);
  EXPECT_EQ(LastError(id).second, "消息不存在");
}

TEST_F(PushStandInTest, NetworkErrorsAreKeptForTheShellToAsk) {
  server_->Stop();
  // The server is stopped before registering, yet Register still expects code 0; the network
  // failure is only recorded, as code -1.
  const std::u16string id = Register();  // the configuration itself is taken
  const auto [code, text] = LastError(id);
  EXPECT_EQ(code, "-1");
  EXPECT_EQ(text.rfind("网络连接失败：", 0), 0u) << text;
  std::int64_t begin = 0, end = 0;
  EXPECT_EQ(Fetch(id, u"000000_ZYTZ", 10, begin, end), "[]");
  char16_t* noParam = nullptr;
  // With the service down, calls that need the network answer -2, while the local fetch above just
  // delivers "[]".
  EXPECT_EQ(httpRequestFetch_(id.c_str(), &noParam), -2);
  EXPECT_EQ(sendMsgReceipt_(id.c_str(), 1, 1, &noParam), -2);
}

TEST_F(PushStandInTest, RefusedSignatureAndUnknownRegistrations) {
  // A refused signature also leaves SetConfig answering 0 inside Register; only LastError shows
  // code 1002.
  const std::u16string id = Register(u"wrong-secret");
  EXPECT_EQ(LastError(id), std::make_pair(std::string("1002"), std::string("应用未注册或签名不正确")));

  std::u16string empty(kUniRegIdBytes / 2, u'\0');
  char16_t* idBuffer = empty.data();
  // Empty application fields with a null parameter buffer answer 1.
  EXPECT_EQ(setConfig_(u"c", u"", u"", u"2", u"", u"", u"", u"", u"", 30, 60, &idBuffer, nullptr), 1);

  char16_t* noParam = nullptr;
  std::int64_t offset = 0;
  // An id that was never registered answers -3 from each call, and LastError gives two empty texts
  // for it.
  EXPECT_EQ(fetchEx_(u"nobody", u"T", 1, &Collect, u"", &offset, &offset, &noParam, nullptr), -3);
  EXPECT_EQ(fetchOffsetEx_(u"nobody", u"T", 1, 0, &Collect, u"", &offset, &noParam, nullptr), -3);
  EXPECT_EQ(httpRequestFetch_(u"nobody", &noParam), -3);
  EXPECT_EQ(sendMsgReceipt_(u"nobody", 1, 1, &noParam), -3);
  EXPECT_EQ(LastError(u"nobody"), std::make_pair(std::string(), std::string()));
}

}  // namespace
}  // namespace velmora::standins
