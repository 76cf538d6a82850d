/*
 * Tests TInstallMgr's package download and area-code steps against an HttpTestServer. The fixture
 * points the registry store and the account service at the sandbox and the test server through
 * environment variables. Each Describe writes a GBK syscfg.xml with one product whose package
 * pkg.7z comes from a primary url and a fallback url. The area code is taken first from the
 * description, then from VLCommon.ini, then from a signed POST to the account service, and is
 * "000000" when all of these fail. It replaces %areacode%, in either case, in the urls and is
 * recorded in the uninstall record. A primary that answers HEAD keeps its place even when its
 * downloads fail, while one that refuses connections gives way to the fallback.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>

#include "DynamicLibrary.h"
#include "HttpClientImpl.h"
#include "HttpTestServer.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Sandbox.h"
#include "ScriptedUi.h"
#include "Text.h"
#include "f_PubLib.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

using velmora::testing::HttpTestServer;
using velmora::testing::TTestFile;
using velmora::testing::TTestRequest;
using velmora::testing::TTestResponse;

struct Package {
  std::string url, bakUrl;
};

class PackageDownload : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    InitHttpClientUnit(hfInstaller);
    // Registry writes go to a store file in the sandbox. The account service is the test server
    // itself, and the application key set here is the one the request signature is built from.
    setenv("VELMORA_REGISTRY", (dir_ + "registry.db").c_str(), 1);
    setenv("VELMORA_ACCOUNT_SERVICE", server_.Url("").c_str(), 1);
    setenv("VELMORA_ACCOUNT_APPKEY", "k7q2m9x4ab", 1);
    work_ = dir_ + "setup_RES/";
    ForceDirectories(work_);
    target_ = dir_ + "Program Files/Velmora/";
    WriteFileBytes(work_ + LibraryFileName("7z.dll"), ReadFileBytes("/usr/lib/p7zip/7z.so"));
  }

  // A description with one product whose package "pkg.7z" in the working folder comes from `package`.
  void Describe(const Package& package, const std::string& areaCode = "") {
    // The area code goes into system/areaCode and is empty by default, so each test chooses where
    // the code comes from. The area name is recorded along with it.
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root><system><areaCode>" + areaCode +
                      "</areaCode><areaName>重庆</areaName></system><mainProduct><regInfo doReg=\"0\">"
                      "<name>rnwqtbe</name><code>07380100010000</code><regDir>07380100010000</regDir>"
                      "<installPath>%INSTALLPATH%</installPath><title>电子税务局</title><version>2.0.013</version>"
                      "</regInfo><package><url>" + package.url + "</url><bakUrl>" + package.bakUrl +
                      "</bakUrl><zipFile>%APPPATH%pkg.7z</zipFile></package></mainProduct><products/><startups/></root>";
    WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  }

  // The bytes of a 7z package holding "readme.txt" and enough noise to pass for a package rather
  // than an error page.
  std::string SevenZipPackage() {
    const std::string src = dir_ + "src/";
    ForceDirectories(src);
    WriteFileBytes(src + "readme.txt", "税务");
    WriteFileBytes(src + "noise.bin", HttpTestServer::FileBytes(7, 0, 4096));
    std::string out;
    EXPECT_EQ(velmora::testing::RunProgram("/usr/bin/7z", {"a", "-bd", "-y", dir_ + "built.7z", src + "*"}, &out), 0) << out;
    return ReadFileBytes(dir_ + "built.7z");
  }

  void ServePackage(const std::string& path) {
    // The package is built once, when the handler is registered, and every request gets the same
    // bytes.
    server_.Handle(path, [bytes = SevenZipPackage()](const TTestRequest&, TTestResponse& response) {
      response.Body = bytes;
      response.ContentType = "application/octet-stream";
    });
  }

  // The whole installation as the window runs it, with the progress texts it was shown.
  bool RunInstall(TInstallMgr& mgr) {
    std::promise<void> finished;
    window_.Run([&] {
      mgr.OnProgress = [this](int, int, const std::string& text) { progress_.push_back(text); };
      mgr.OnFinish = [&] { finished.set_value(); };
      mgr.SetInstallPath(target_);
      mgr.StartInstall();
    });
    // False if OnFinish did not run within a minute.
    return finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }

  int Requests(const std::string& method, const std::string& path) {
    int n = 0;
    // Counts by both method and path, so HEAD probes and GETs are told apart.
    for (const TTestRequest& r : server_.Requests()) n += r.Method == method && r.Path == path;
    return n;
  }

  // A url on a port where nobody listens.
  static std::string DeadUrl(const std::string& path) {
    // Starts a server only to take its port, then stops it, so connections to the url are refused.
    std::optional<HttpTestServer> gone(std::in_place);
    std::string url = gone->Url(path);
    gone.reset();
    return url;
  }

  HttpTestServer server_;
  std::string work_, target_;
  std::vector<std::string> progress_;
  velmora::testing::TestWindowThread window_;
  velmora::testing::ScriptedPrompts prompts_;
  TUninstallCfg uninstall_{TUninstallCfg::Empty{}};
};

TEST_F(PackageDownload, AreaCodeMacroFetchesTheRegionsPackageAndInstallsIt) {
  // Spaces around the SWJGDM value are trimmed. "15000123456" yields area "500000", and that code
  // replaces %areacode% in the url below.
  WriteFileBytes(GetCommonDir() + "VLCommon.ini", "[QYXX]\r\nSWJGDM= 15000123456 \r\n");
  ServePackage("/pkg_500000.7z");
  Describe({server_.Url("/pkg_%areacode%.7z"), ""});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();

  EXPECT_EQ(mgr.areaCode, "500000");
  // Both the area code and the description's area name are copied into the uninstall record.
  EXPECT_EQ(uninstall_.areaCode, "500000");
  EXPECT_EQ(uninstall_.areaName, "重庆");
  EXPECT_EQ(Requests("GET", "/pkg_500000.7z"), 1);
  EXPECT_EQ(ReadFileBytes(target_ + "readme.txt"), "税务");
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_EQ(progress_[0], "开始下载文件...");
  // The first progress line announces the download. The next one shows progress and ends with a
  // rate in "/s".
  EXPECT_EQ(progress_[1].rfind("下载进度 ", 0), 0u) << progress_[1];
  EXPECT_EQ(progress_[1].substr(progress_[1].size() - 2), "/s");
}

TEST_F(PackageDownload, PrimaryThatAnswersButFailsItsDownloadsIsNotReplacedByTheFallback) {
  ServePackage("/backup.7z");
  server_.Handle("/primary.7z", [](const TTestRequest& request, TTestResponse& response) {
    // HEAD succeeds but every GET fails, so the primary is reachable yet cannot deliver.
    response.Status = request.Method == "HEAD" ? 200 : 503;
    response.Body = std::string(4096, 'x');
  });
  Describe({server_.Url("/primary.7z"), server_.Url("/backup.7z")}, "440000");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));

  EXPECT_FALSE(mgr.Succeeded());
  EXPECT_EQ(mgr.StatusText().rfind("下载失败:", 0), 0u) << mgr.StatusText();
  EXPECT_GT(mgr.StatusText().size(), std::string("下载失败:").size());
  // The primary is tried the full five times, and the fallback is not even probed.
  EXPECT_EQ(Requests("GET", "/primary.7z"), 5);
  EXPECT_EQ(Requests("GET", "/backup.7z") + Requests("HEAD", "/backup.7z"), 0);
  // A failed download leaves no pkg.7z and installs nothing.
  EXPECT_FALSE(FileExists(work_ + "pkg.7z"));
  EXPECT_FALSE(FileExists(target_ + "readme.txt"));
}

TEST_F(PackageDownload, PrimaryThatDoesNotAnswerGivesWayToTheFallback) {
  ServePackage("/backup_440000.7z");
  // The primary's port refuses connections, so the fallback is used. Its %AREACODE% is upper case
  // and is still replaced with the area code.
  Describe({DeadUrl("/primary.7z"), server_.Url("/backup_%AREACODE%.7z")}, "440000");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));

  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
  EXPECT_EQ(Requests("GET", "/backup_440000.7z"), 1);
  EXPECT_EQ(ReadFileBytes(target_ + "readme.txt"), "税务");
}

TEST_F(PackageDownload, CancelledInstallationStopsTheRunningDownloadAndKeepsItsPart) {
  // 8 MiB served in delayed chunks, slow enough for the cancel to arrive mid-transfer.
  const int64_t size = 8 << 20;
  server_.AddFile("/pkg.7z", {.Size = size, .ChunkDelayMs = 20});
  Describe({server_.Url("/pkg.7z"), ""}, "440000");
  std::promise<void> downloading;
  {
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    window_.Run([&] {
      // Signals on the first progress line only, once the body is flowing; later lines are
      // ignored.
      mgr.OnProgress = [&, once = false](int, int, const std::string& text) mutable {
        if (!once && text.rfind("下载进度 ", 0) == 0) {
          once = true;
          downloading.set_value();
        }
      };
      mgr.SetInstallPath(target_);
      mgr.StartInstall();
    });
    ASSERT_EQ(downloading.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Cancel(true) is called from the test thread while the worker is still downloading.
    mgr.Cancel(true);
    // The window closes: the manager goes while its worker is held inside the download.
  }
  // Less than the whole file was sent, so the transfer was stopped. The partial data stays in
  // pkg.7z.tmp, and the final name is never created.
  EXPECT_LT(server_.BytesSent("/pkg.7z"), size);
  EXPECT_FALSE(FileExists(work_ + "pkg.7z"));
  EXPECT_TRUE(FileExists(work_ + "pkg.7z.tmp"));
}

TEST_F(PackageDownload, UnparseableUrlFailsTheStepBeforeExtraction) {
  // Port 99999999 is out of range, so the url cannot be parsed. The step fails with the url in its
  // text before any request is made.
  Describe({"http://127.0.0.1:99999999/pkg.7z", ""}, "440000");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  EXPECT_FALSE(mgr.Succeeded());
  EXPECT_EQ(mgr.StatusText(), "解析URL http://127.0.0.1:99999999/pkg.7z 失败！");
}

TEST_F(PackageDownload, PresentPackageAndEmptyUrlFetchNothing) {
  Describe({server_.Url("/pkg.7z"), ""}, "440000");
  WriteFileBytes(work_ + "pkg.7z", "already here");
  TInstallMgr present(window_, prompts_, uninstall_, work_);
  // A package file that already exists is kept as it is, and nothing is fetched.
  EXPECT_TRUE(present.Download());
  EXPECT_EQ(ReadFileBytes(work_ + "pkg.7z"), "already here");

  std::filesystem::remove(work_ + "pkg.7z");
  Describe({"", ""}, "440000");
  TInstallMgr noUrl(window_, prompts_, uninstall_, work_);
  // An empty url also counts as success, and no request reaches the server.
  EXPECT_TRUE(noUrl.Download());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(PackageDownload, TinyAnswersAreDeletedAndRetried) {
  server_.AddFile("/tiny.7z", {.Size = 600});
  server_.AddFile("/real.7z", {.Size = 1024});
  Describe({"", ""}, "440000");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  // A clone of the shared client with resuming of broken transfers turned on.
  IHttpClientPtr downloader = SharedHttpClient()->Clone();
  downloader->SetResumeBrokenTransfer(true);

  // A 600-byte answer is too small to keep, so it is deleted and fetched again for all five tries,
  // then DownloadFile returns false. 1024 bytes pass on the first try, so the limit lies above 600
  // and no higher than 1024.
  EXPECT_FALSE(mgr.DownloadFile(*downloader, server_.Url("/tiny.7z"), 5, work_ + "tiny.7z"));
  EXPECT_EQ(Requests("GET", "/tiny.7z"), 5);
  EXPECT_FALSE(FileExists(work_ + "tiny.7z"));

  EXPECT_TRUE(mgr.DownloadFile(*downloader, server_.Url("/real.7z"), 5, work_ + "real.7z"));
  EXPECT_EQ(Requests("GET", "/real.7z"), 1);
  EXPECT_EQ(ReadFileBytes(work_ + "real.7z"), HttpTestServer::FileBytes(1, 0, 1024));
}

TEST_F(PackageDownload, DownloadFailureTextsNameHowTheDownloadEnded) {
  Describe({"", ""}, "440000");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  mgr.OnProgress = [](int, int, const std::string&) {};
  // Each way a download ends has its own prefix before the transfer's status text. A cancelled
  // installation shows the stop prefix whatever the state.
  struct Case {
    TFileTranState state;
    bool cancelled;
    const char* status;
  } cases[] = {
      {dsError, false, "下载失败:断了"},
      {dsException, false, "下载时异常:断了"},
      {dsError, true, "下载终止:断了"},  // last: cancelling holds the worker for good
  };
  for (const Case& c : cases) {
    if (c.cancelled) mgr.Cancel(true);
    THttpDownloadInfo info;
    info.State = c.state;
    info.StatusText = "断了";
    bool abort = false;
    mgr.HandleDownloadEvent(info, abort);
    EXPECT_EQ(mgr.StatusText(), c.status);
  }
}

// Milliseconds since 1970 with the local wall clock read as if it were UTC.
int64_t LocalWallClockMillis() {
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  std::tm utc = *std::gmtime(&now);
  // mktime then applies the same daylight rule to both, so their difference is just the zone
  // offset. At UTC+8, for example, it adds 28800 s, giving now + 28800000 ms.
  utc.tm_isdst = local.tm_isdst;
  return (static_cast<int64_t>(now) + static_cast<int64_t>(std::difftime(std::mktime(&local), std::mktime(&utc)))) * 1000;
}

std::string Sha1Upper(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA_DIGEST_LENGTH + 1];
  // Two uppercase hex digits per byte. Each snprintf terminator is overwritten by the next pair,
  // and the last one fills the extra char.
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  return hex;
}

TEST_F(PackageDownload, AreaCodeComesFromDescriptionCommonIniOrWebLookUp) {
  const std::string lookUp = "/tkvq-basic-web/basic/account/tool/ip";
  // Cases run in order of precedence. A configured "513300" beats the ini and becomes "510000". An
  // 11-digit SWJGDM beats Areacode, while a 5-digit one falls through to Areacode " 44 ", which is
  // trimmed to "440000". With neither, the web answer "330106" gives "330000". Refusals, HTTP
  // errors, non-JSON, letters, a single digit or a non-numeric web body all end in "000000".
  struct Case {
    const char* name;
    const char* configured;
    const char* ini;  // VLCommon.ini, or nullptr for none
    int status;
    const char* answer;
    const char* expected;
  } cases[] = {
      {"configured", "513300", "[Common]\nAreacode=44\n", 200, "", "510000"},
      {"long SWJGDM", "", "[QYXX]\nSWJGDM=15000123456\n[Common]\nAreacode=44\n", 200, "", "500000"},
      {"short SWJGDM", "", "[QYXX]\nSWJGDM=15000\n[Common]\nAreacode= 44 \n", 200, "", "440000"},
      {"web", "", "[QYXX]\nSWJGDM=\n", 200, R"({"head":{"code":"00000000"},"body":"330106"})", "330000"},
      {"web refuses", "", nullptr, 200, R"({"head":{"code":"00000001"},"body":"330106"})", "000000"},
      {"web fails", "", nullptr, 500, "", "000000"},
      {"web not JSON", "", nullptr, 200, "<html>", "000000"},
      {"letters in SWJGDM", "", "[QYXX]\nSWJGDM=1A/000123456\n", 200, "", "000000"},
      {"letters in Areacode", "", "[Common]\nAreacode=4x\n", 200, "", "000000"},
      {"one digit", "", "[Common]\nAreacode=4\n", 200, "", "000000"},
      {"web path", "", nullptr, 200, R"({"head":{"code":"00000000"},"body":"../../x"})", "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = GetCommonDir() + "VLCommon.ini";
    std::filesystem::remove(ini);
    if (c.ini) WriteFileBytes(ini, c.ini);
    // The handler is replaced for each case and reads the current case by reference, which stays
    // valid because the array outlives the loop.
    server_.Handle(lookUp, [&c](const TTestRequest&, TTestResponse& response) {
      response.Status = c.status;
      response.Body = c.answer;
      response.ContentType = "application/json;charset=UTF-8";
    });
    Describe({"", ""}, c.configured);
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    EXPECT_EQ(mgr.GetAreaCode(), c.expected);
  }
}

TEST_F(PackageDownload, WebLookUpSignsItsRequestWithTheApplicationKey) {
  server_.Handle("/tkvq-basic-web/basic/account/tool/ip", [](const TTestRequest&, TTestResponse& response) {
    response.Body = R"({"head":{"code":"00000000"},"body":"500101"})";
  });
  Describe({"", ""});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  std::string value;
  const int64_t before = LocalWallClockMillis();
  EXPECT_TRUE(mgr.GetAreaCodeByIp(value));
  // The request's timestamp can carry milliseconds past the whole second read here, so the upper
  // bound gets one more second.
  const int64_t after = LocalWallClockMillis() + 1000;
  EXPECT_EQ(value, "500101");

  const std::vector<TTestRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const TTestRequest& request = requests[0];
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Body, "");
  // The appId is fixed. The appKey header is the uppercase SHA-1 of the appId, the application key
  // and the timestamp joined together, and the timestamp is the local wall clock read as UTC.
  EXPECT_EQ(request.Header("appId"), "64005973149496");
  const std::string timestamp = request.Header("timestamp");
  ASSERT_FALSE(timestamp.empty());
  EXPECT_GE(std::stoll(timestamp), before);
  EXPECT_LE(std::stoll(timestamp), after);
  EXPECT_EQ(request.Header("appKey"), Sha1Upper("64434457368646v1d3b8g7of" + timestamp));
}

TEST_F(PackageDownload, ServiceSettingsComeFromTheWorkingFolderWhenTheEnvironmentHasNone) {
  unsetenv("VELMORA_ACCOUNT_SERVICE");
  unsetenv("VELMORA_ACCOUNT_APPKEY");
  server_.Handle("/tkvq-basic-web/basic/account/tool/ip", [](const TTestRequest&, TTestResponse& response) {
    response.Body = R"({"head":{"code":"00000000"},"body":"620000"})";
  });
  // With the environment cleared, the service url and key come from [account] in Instoria.ini in
  // the working folder, and the new key shows in the signature.
  WriteFileBytes(work_ + "Instoria.ini", "[account]\nservice=" + server_.Url("") + "\nappkey=zz11yy22xx\n");
  Describe({"", ""});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  std::string value;
  EXPECT_TRUE(mgr.GetAreaCodeByIp(value));
  EXPECT_EQ(value, "620000");
  const std::vector<TTestRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("appKey"), Sha1Upper("64417240679873cb80cq18np" + requests[0].Header("timestamp")));
}

TEST_F(PackageDownload, WithoutAnAccountServiceTheAreaCodeIsUnknown) {
  unsetenv("VELMORA_ACCOUNT_SERVICE");
  Describe({"", ""});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  // No service means no lookup at all, and the code is the unknown "000000".
  EXPECT_EQ(mgr.GetAreaCode(), "000000");
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace velmora
