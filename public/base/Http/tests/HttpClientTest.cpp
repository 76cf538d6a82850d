#include "HttpClientImpl.h"
#include "HttpTestServer.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace velmora {
namespace {

using testing::HttpTestServer;
using testing::TTestRequest;
using testing::TTestResponse;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/30.0.1599.101 Safari/537.36";

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

class HttpClientTest : public testing::SandboxTest {
protected:
  // Proxy variables of the machine running the suite must not steer these requests.
  ScopedEnv noHttpProxy_{"http_proxy", ""};
  ScopedEnv noAllProxy_{"all_proxy", ""};
  HttpTestServer server_;

  static std::shared_ptr<THttpClient> Client(THttpFlavour flavour) {
    auto client = std::make_shared<THttpClient>(flavour);
    client->SetAccessType(hatDirectToInternet);
    return client;
  }

  void Echo(const std::string& path) {
    server_.Handle(path, [](const TTestRequest& req, TTestResponse& res) { res.Body = req.Body; });
  }

  TTestRequest LastRequest() const {
    auto requests = server_.Requests();
    if (requests.empty()) throw std::runtime_error("no request reached the server");
    return requests.back();
  }
};

TEST_F(HttpClientTest, FailuresLeaveTheSystemsTexts) {
  struct Case {
    THttpFlavour flavour;
    std::string url;
    std::string error;  // a regular expression
  } cases[] = {
      {hfShell, server_.Url("/missing"), R"(发送请求失败:\[404\]Not Found)"},
      {hfInstaller, server_.Url("/missing"), R"(发送请求失败:\[404\]Not Found)"},
      {hfShell, "", "URL地址为空！"},
      {hfShell, "ftp://127.0.0.1/pkg.7z", "URL类型不是HTTP/HTTPS！"},
      {hfShell, "127.0.0.1/pkg.7z", "解析URL失败！"},
      {hfShell, "http://127.0.0.1:99999/", "解析URL失败！"},
      {hfShell, "http://127.0.0.1:1/x", R"(发送请求失败:\[7\].+)"},
      {hfShell, "http://127.0.0.1/a%4",
       R"(Error decoding URL style \(%XX\) encoded string at position 18)"},
      {hfShell, "http://127.0.0.1/a%zz/",
       R"(Invalid URL encoded character \(%zz\) at position 18)"},
      // Encoded separators stay in their part: a host that would hold one is no host.
      {hfShell, "http://127.0.0.1%2F.example/x", "解析URL失败！"},
      {hfShell, "http://127.0.0.1%3A1/x", "解析URL失败！"},
  };
  for (const auto& c : cases) {
    auto client = Client(c.flavour);
    std::string text = "stale";
    EXPECT_FALSE(client->Get(c.url, nullptr, nullptr, text)) << c.url;
    EXPECT_TRUE(std::regex_match(client->GetLastError(), std::regex(c.error)))
        << c.url << " -> " << client->GetLastError();
  }
}

TEST_F(HttpClientTest, ServerCertificateIsAlwaysChecked) {
  HttpTestServer untrusted(true);
  untrusted.Handle("/x", [](const TTestRequest&, TTestResponse& res) { res.Body = "secret"; });
  for (auto flavour : {hfShell, hfInstaller}) {
    auto client = Client(flavour);
    std::string text;
    EXPECT_FALSE(client->Get(untrusted.Url("/x"), nullptr, nullptr, text));
    EXPECT_EQ("", text);
    EXPECT_TRUE(std::regex_match(client->GetLastError(),
                                 std::regex(R"(发送请求失败:\[60\].*certificate.*)")))
        << client->GetLastError();
  }
  EXPECT_TRUE(untrusted.Requests().empty());
}

TEST_F(HttpClientTest, AnswerThatDoesNotComeTimesOut) {
  server_.Handle("/slow", [](const TTestRequest&, TTestResponse& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.Body = "late";
  });
  auto client = Client(hfShell);
  client->SetTimeOut(200);
  std::string text;
  EXPECT_FALSE(client->Get(server_.Url("/slow"), nullptr, nullptr, text));
  EXPECT_EQ("发送请求失败:[28]Operation timed out after 200 milliseconds without data",
            client->GetLastError());
}

// For the rest of the process, so in a process of its own.
TEST_F(HttpClientTest, CancellingEndsTheRunningCallsAndRefusesLaterOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  server_.Handle("/never", [](const TTestRequest&, TTestResponse&) {
    std::this_thread::sleep_for(std::chrono::seconds(20));
  });
  const auto child = [&] {
    auto client = Client(hfShell);  // no time-out of its own
    std::string text;
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      CancelHttpRequests();
    });
    const auto started = std::chrono::steady_clock::now();
    const bool answered = client->Get(server_.Url("/never"), nullptr, nullptr, text);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    const bool told = client->GetLastError().find("the program is ending") != std::string::npos;
    const bool refused = !client->Get(server_.Url("/never"), nullptr, nullptr, text) &&
                         std::chrono::steady_clock::now() - ended < std::chrono::milliseconds(500);
    std::fprintf(stderr, "answered=%d seconds=%.1f told=%d refused=%d\n", answered,
                 std::chrono::duration<double>(ended - started).count(), told, refused);
    std::_Exit(!answered && ended - started < std::chrono::seconds(3) && told && refused ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClientTest, HostWithoutPathAsksForRoot) {
  server_.Handle("/", [](const TTestRequest&, TTestResponse& res) { res.Body = "root"; });
  std::string text;
  ASSERT_TRUE(Client(hfShell)->Get("http://127.0.0.1:" + std::to_string(server_.Port()), nullptr,
                                   nullptr, text));
  EXPECT_EQ("root", text);
  EXPECT_EQ("/", LastRequest().Target);
}

TEST_F(HttpClientTest, BodiesTravelAsUtf8) {
  server_.Handle(
      "/echo", [](const TTestRequest& req, TTestResponse& res) { res.Body = "收到:" + req.Body; });
  for (auto flavour : {hfShell, hfInstaller}) {
    std::string answer;
    ASSERT_TRUE(Client(flavour)->Post(server_.Url("/echo"), nullptr, nullptr, "纳税人 é", answer));
    EXPECT_EQ("\xE7\xBA\xB3\xE7\xA8\x8E\xE4\xBA\xBA \xC3\xA9", LastRequest().Body);
    EXPECT_EQ("收到:纳税人 é", answer);
  }
  std::string answer;
  ASSERT_TRUE(
      Client(hfShell)->Request("put", server_.Url("/echo"), nullptr, nullptr, "税", answer));
  EXPECT_EQ("PUT", LastRequest().Method);
  EXPECT_EQ("收到:税", answer);
}

TEST_F(HttpClientTest, RequestHeadersAreTheFlavoursOwnAndTheCallersReplaceThem) {
  Echo("/h");
  auto headers = NewHttpHeader();
  headers->SetItem("X-Sign", " 0A1B ");
  headers->SetItem("content-type", "application/json");
  std::string text;

  ASSERT_TRUE(Client(hfShell)->Get(server_.Url("/h"), headers.get(), nullptr, text));
  TTestRequest shell = LastRequest();
  EXPECT_EQ(kUserAgent, shell.Header("User-Agent"));
  EXPECT_EQ("", shell.Header("Accept"));
  EXPECT_EQ("application/json", shell.Header("Content-Type"));
  EXPECT_EQ("0A1B", shell.Header("X-Sign"));

  ASSERT_TRUE(Client(hfInstaller)->Get(server_.Url("/h"), nullptr, nullptr, text));
  TTestRequest installer = LastRequest();
  EXPECT_EQ("text/html,application/xhtml+xml,application/xml,application/json;q=0.9,*/*;q=0.8",
            installer.Header("Accept"));
  EXPECT_EQ("application/octet-stream", installer.Header("Content-Type"));
}

TEST_F(HttpClientTest, ResponseHeadersAndHead) {
  server_.Handle("/info", [](const TTestRequest&, TTestResponse& res) {
    res.Headers = {{"X-Answer", " 42 "}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}};
    res.Body = "body";
  });
  auto client = Client(hfShell);
  auto response = NewHttpHeader();
  response->SetItem("Old", "line");
  ASSERT_TRUE(client->Head(server_.Url("/info"), nullptr, response.get()));
  EXPECT_EQ("HEAD", LastRequest().Method);
  EXPECT_EQ(-1, response->IndexOf("Old"));
  EXPECT_EQ("42", response->GetItem("x-answer"));
  EXPECT_EQ("text/plain; charset=utf-8", response->ContentType());
  EXPECT_EQ(784111777, response->LastModified());

  EXPECT_TRUE(client->TestConnection(server_.Url("/info"), nullptr));
  EXPECT_FALSE(client->TestConnection(server_.Url("/none"), nullptr));
  EXPECT_EQ("HEAD", LastRequest().Method);
}

TEST_F(HttpClientTest, UrlsArePreparedByFlavour) {
  Echo("/a b/中");
  std::string text;
  ASSERT_TRUE(
      Client(hfShell)->Get(server_.Url("/a%20b/%E4%B8%AD?q=1+2&r=%25"), nullptr, nullptr, text));
  EXPECT_EQ("/a%20b/%E4%B8%AD?q=1%202&r=%25", LastRequest().Target);

  ASSERT_TRUE(Client(hfInstaller)->Get(server_.Url("/a%20b/中?q=税"), nullptr, nullptr, text));
  EXPECT_EQ("/a%20b/%e4%b8%ad?q=%e7%a8%8e", LastRequest().Target);

  // An encoded "/" before an "@" is part of the user name: the host stays the one written last.
  Echo("/moved");
  const std::string port = std::to_string(server_.Port());
  ASSERT_TRUE(Client(hfShell)->Get("http://127.0.0.2%2F@127.0.0.1:" + port + "/moved", nullptr, nullptr, text))
      << Client(hfShell)->GetLastError();
  EXPECT_EQ("/moved", LastRequest().Target);
}

TEST_F(HttpClientTest, StreamForms) {
  server_.Handle("/echo", [](const TTestRequest& req, TTestResponse& res) {
    res.Body = "<" + req.Body + ">";
  });
  auto client = Client(hfShell);
  TMemoryStream answer("left over from before");
  TMemoryStream body("payload");
  ASSERT_TRUE(client->Post(server_.Url("/echo"), nullptr, nullptr, body, answer));
  EXPECT_EQ("<payload>", answer.DataString());

  struct UnsizedStream : TMemoryStream {
    int64_t Size() const override { return -1; }
  } unsized;
  std::string text;
  EXPECT_FALSE(client->Post(server_.Url("/echo"), nullptr, nullptr, unsized, text));
  EXPECT_EQ(
      "[THttpClient._HttpRequest]Assertion failure (public\\base\\Http\\HttpClientImpl, line 1823)",
      client->GetLastError());

  struct FullStream : TMemoryStream {
    void Write(const char*, size_t) override { throw std::runtime_error("disk full"); }
  } full;
  EXPECT_FALSE(client->Get(server_.Url("/echo"), nullptr, nullptr, full));
  EXPECT_EQ("将响应报文写入流失败：disk full", client->GetLastError());
}

TEST_F(HttpClientTest, CrackUrlSplitsWithinTheLibrarysLimits) {
  auto client = Client(hfShell);
  TURLParts p;
  ASSERT_TRUE(client->CrackUrl("HTTPS://me:secret@host.example:8443/a/b.7z?x=1&y=2", p));
  EXPECT_EQ(INTERNET_SCHEME_HTTPS, p.nScheme);
  EXPECT_EQ("HTTPS", p.Scheme);
  EXPECT_EQ("host.example", p.HostName);
  EXPECT_EQ(8443, p.Port);
  EXPECT_EQ("me", p.UserName);
  EXPECT_EQ("secret", p.Password);
  EXPECT_EQ("/a/b.7z", p.UrlPath);
  EXPECT_EQ("?x=1&y=2", p.ExtraInfo);

  ASSERT_TRUE(client->CrackUrl("http://host", p));
  EXPECT_EQ(80, p.Port);
  EXPECT_EQ("", p.UrlPath);
  ASSERT_TRUE(client->CrackUrl("ftp://host/f", p));
  EXPECT_EQ(INTERNET_SCHEME_FTP, p.nScheme);

  struct Limit {
    std::string url;
    bool ok;
  } limits[] = {
      {"http://" + std::string(256, 'h') + "/", true},
      {"http://" + std::string(257, 'h') + "/", false},
      {"http://" + std::string(128, 'u') + ":" + std::string(128, 'p') + "@h/", true},
      {"http://" + std::string(129, 'u') + "@h/", false},
      {"http://h:1/" + std::string(2054, 'p'), true},
      {"http://h/" + std::string(2055, 'p'), false},
      {"http://h/?" + std::string(2047, 'q'), true},
      {"http://h/?" + std::string(2048, 'q'), false},
      {"http://:80/", false},
      {"no scheme", false},
  };
  for (const auto& l : limits) EXPECT_EQ(l.ok, client->CrackUrl(l.url, p)) << l.url.substr(0, 40);
}

TEST_F(HttpClientTest, CloneCopiesEverythingAndClearRestoresDefaults) {
  for (auto flavour : {hfShell, hfInstaller}) {
    THttpClient client(flavour);
    EXPECT_EQ(hatUseIEConfig, client.GetAccessType());
    EXPECT_EQ(60000u, client.GetTimeOut());
    EXPECT_EQ(5000u, client.GetConnectTimeOut());
    EXPECT_EQ(2097152000, client.GetMaxDownloadSize());
    EXPECT_EQ(131072u, client.GetDownloadBufferSize());
    EXPECT_EQ(flavour == hfShell ? 2u : 1u, client.GetDownloadRequestTimes());
    EXPECT_FALSE(client.GetResumeBrokenTransfer());
    EXPECT_EQ(ExtractFileName(ProgramPath()), client.GetAgent());

    client.SetAgent("agent");
    client.SetAccessType(hatDirectToInternet);
    client.SetTimeOut(1);
    client.SetConnectTimeOut(2);
    client.SetProxy("p:1");
    client.SetProxyUser("u");
    client.SetProxyPassword("pw");
    client.SetMaxDownloadSize(3);
    client.SetDownloadBufferSize(4);
    client.SetDownloadRequestTimes(5);
    client.SetResumeBrokenTransfer(true);
    int calls = 0;
    client.SetOnResumeBrokenTransfer([&](auto&&...) { ++calls; });
    std::string text;
    client.Get("", nullptr, nullptr, text);

    auto copy = client.Clone();
    EXPECT_EQ("agent", copy->GetAgent());
    EXPECT_EQ(hatDirectToInternet, copy->GetAccessType());
    EXPECT_EQ(1u, copy->GetTimeOut());
    EXPECT_EQ(2u, copy->GetConnectTimeOut());
    EXPECT_EQ("p:1", copy->GetProxy());
    EXPECT_EQ("u", copy->GetProxyUser());
    EXPECT_EQ("pw", copy->GetProxyPassword());
    EXPECT_EQ(3, copy->GetMaxDownloadSize());
    EXPECT_EQ(4u, copy->GetDownloadBufferSize());
    EXPECT_EQ(5u, copy->GetDownloadRequestTimes());
    EXPECT_TRUE(copy->GetResumeBrokenTransfer());
    ASSERT_TRUE(copy->GetOnResumeBrokenTransfer());
    EXPECT_EQ(flavour == hfShell ? "" : "URL地址为空！", copy->GetLastError());
    EXPECT_EQ("URL地址为空！", client.GetLastError());

    client.Clear();
    EXPECT_EQ(hatUseIEConfig, client.GetAccessType());
    EXPECT_EQ("", client.GetProxy());
    EXPECT_FALSE(client.GetOnResumeBrokenTransfer());
    EXPECT_EQ("URL地址为空！", client.GetLastError());
    EXPECT_EQ("agent", copy->GetAgent());
  }
}

TEST_F(HttpClientTest, TempFileNamesAreFreshGuidsInTemp) {
  auto client = Client(hfShell);
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string name = client->CreateTempFileName(".7z");
    EXPECT_TRUE(std::regex_match(
        name,
        std::regex(
            std::regex_replace(velmora::TempDir(), std::regex(R"([.+])"), R"(\$&)") +
            R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}\.7z)")))
        << name;
    names.insert(name);
  }
  EXPECT_EQ(3u, names.size());
}

TEST(HttpHeaderTest, LinesMatchNamesWithoutCaseAndTrimValues) {
  THttpHeader h;
  h.FromString("Content-Type: text/html\r\nX-A:1\n\nx-b :  two  ");
  ASSERT_EQ(3, h.Count());
  EXPECT_EQ("text/html", h.ContentType());
  EXPECT_EQ("two", h.GetItem("X-B"));
  EXPECT_EQ(1, h.IndexOf("x-a"));
  h.SetItem("X-A", " 3 ");
  h.SetItem("New", "v");
  EXPECT_EQ("3", h.GetItemAt(1));
  EXPECT_EQ("Content-Type:text/html\r\nX-A:3\r\nx-b:two\r\nNew:v", h.ToString());
  EXPECT_EQ(2, h.Remove("X-B"));
  EXPECT_EQ(-1, h.Remove("X-B"));
  h.Delete(0);
  EXPECT_EQ("X-A:3\r\nNew:v", h.ToString());
  EXPECT_THROW(h.GetName(5), std::out_of_range);

  h.FromString("a:1;b: 2", ';');
  EXPECT_EQ("a:1\r\nb:2", h.ToString());
  h.SetLastModified(7);
  h.Clear();
  EXPECT_EQ(0, h.Count());
  EXPECT_EQ(0, h.LastModified());
}

// ---- proxies ----

class HttpProxyTest : public HttpClientTest {
protected:
  HttpTestServer proxy_;
  const std::string remote_ = "http://files.example.test/pkg.7z";

  void SetUp() override {
    HttpClientTest::SetUp();
    proxy_.Handle(remote_, [](const TTestRequest&, TTestResponse& res) { res.Body = "via proxy"; });
    Echo("/direct");
  }
  std::string ProxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_.Port()); }
};

TEST_F(HttpProxyTest, NamedProxyLosesItsHttpPrefixAndLocalNamesGoDirect) {
  auto client = Client(hfShell);
  client->SetAccessType(hatUseProxy);
  client->SetProxy("HTTP=" + ProxyAddress());
  std::string text;
  ASSERT_TRUE(client->Get(remote_, nullptr, nullptr, text)) << client->GetLastError();
  EXPECT_EQ("via proxy", text);

  ASSERT_TRUE(client->Get("http://localhost:" + std::to_string(server_.Port()) + "/direct", nullptr,
                          nullptr, text))
      << client->GetLastError();
  EXPECT_EQ(1u, proxy_.Requests().size());
  EXPECT_EQ(1u, server_.Requests().size());
}

TEST_F(HttpProxyTest, AccessTypesChooseTheProxy) {
  ScopedEnv env("http_proxy", "http://" + ProxyAddress());
  ScopedEnv bypass("no_proxy", "");
  for (auto access : {hatUseIEConfig, hatUseWinHttpConfig}) {
    auto client = Client(hfShell);
    client->SetAccessType(access);
    std::string text;
    ASSERT_TRUE(client->Get(remote_, nullptr, nullptr, text)) << access << client->GetLastError();
    EXPECT_EQ("via proxy", text);
  }
  std::string text;
  ASSERT_TRUE(Client(hfShell)->Get(server_.Url("/direct"), nullptr, nullptr, text));
  EXPECT_EQ(2u, proxy_.Requests().size());
  EXPECT_EQ(1u, server_.Requests().size());
}

// ---- installer start-up ----

struct FakeSecureProtocols : ISecureProtocolsStore {
  bool keyExists = true;
  uint32_t value = 0;
  bool writable = true;
  int writes = 0;
  bool Read(uint32_t& v) override {
    v = value;
    return keyExists;
  }
  bool Write(uint32_t v) override {
    ++writes;
    if (writable) value = v;
    return writable;
  }
};

TEST(InitHttpClientTest, EnablesTls10To12ForTheUser) {
  struct Case {
    bool keyExists;
    uint32_t before;
    bool writable;
    uint32_t after;
    int writes;
    std::string debugOutput;
  } cases[] = {
      {true, 0, true, 0xA80, 1, ""},
      {true, 0x28, true, 0xAA8, 1, ""},
      {true, 0xA80, true, 0xA80, 0, ""},
      {true, 0xAA0, true, 0xAA0, 0, ""},
      {false, 0, true, 0, 0, ""},
      {true, 0x80, false, 0x80, 1, "[_InitHttpClient]设置Internet 安全选项失败！\n"},
  };
  for (const auto& c : cases) {
    FakeSecureProtocols store;
    store.keyExists = c.keyExists;
    store.value = c.before;
    store.writable = c.writable;
    ::testing::internal::CaptureStderr();
    InitHttpClient(store);
    EXPECT_EQ(c.debugOutput, ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.after, store.value);
    EXPECT_EQ(c.writes, store.writes);
  }
}

class InitHttpClientRegistryTest : public testing::SandboxTest {};

TEST_F(InitHttpClientRegistryTest, WritesTheUsersInternetSettings) {
  const char* path = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  TRegistrySecureProtocols store;
  InitHttpClient(store);
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, path));

  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, path);
  InitHttpClient(store);
  EXPECT_EQ(0xA80u, key.ReadDWord("SecureProtocols"));
  key.WriteDWord("SecureProtocols", 0x8);
  InitHttpClient(store);
  EXPECT_EQ(0xA88u, key.ReadDWord("SecureProtocols"));

  key.WriteString("SecureProtocols", "odd");
  InitHttpClient(store);
  EXPECT_EQ("odd", key.ReadString("SecureProtocols"));
  RegistryKey::Delete(RegRoot::CurrentUser, path);
}

}  // namespace
}  // namespace velmora
