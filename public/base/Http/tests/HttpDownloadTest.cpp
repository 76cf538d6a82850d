/*
 * Exercises the HTTP client's file download against a local test server inside a sandbox folder,
 * mostly for both client flavours. The fixture derives the target's two companions, a ".tmp" part
 * file and a ".sdc" state file, and Download keeps every progress report of one call in notes_,
 * letting abortWhen_ set the abort flag. Each test serves a file with a chosen size, breaks,
 * stalls, challenges or header quirks, and calls Download once or twice. It then checks the return
 * code, the reports, the requests the server logged and the companions left behind, and last that
 * the target holds exactly the server's bytes. The final test checks the size and time text
 * formatters on their own.
 */
#include "DownloadTexts.h"
#include "HttpClientImpl.h"
#include "HttpTestServer.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace velmora {
namespace {

using testing::HttpTestServer;
using testing::TTestFile;
using testing::TTestRequest;

namespace fs = std::filesystem;

constexpr std::time_t kModified = 1700000000;  // 2023-11-14 22:13:20 UTC

// Converts the file clock to the system clock and truncates to whole seconds, so the result
// compares directly with kModified.
std::time_t MTime(const std::string& path) {
  return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(fs::last_write_time(path))));
}

class HttpDownloadTest : public testing::SandboxTest {
protected:
  HttpTestServer server_;
  std::string target_;
  std::string tmp_;
  std::string sdc_;
  // Every report of the latest Download call, in order; cleared at the start of each call and read
  // by Last and ErrorText.
  std::vector<THttpDownloadInfo> notes_;
  // When set, its answer becomes the abort flag of each report; when empty the flag is left as the
  // client passed it.
  std::function<bool(const THttpDownloadInfo&)> abortWhen_;

  void SetUp() override {
    SandboxTest::SetUp();
    // The target sits in a subfolder that fetching tests do not create beforehand, so the client
    // has to make it.
    target_ = dir_ + "pkg/app.7z";
    // The same suffixes the client uses, as CompanionFilesOfATarget confirms through
    // GetTempDownloadFile and GetDownloadConfigFile.
    tmp_ = target_ + ".tmp";
    sdc_ = target_ + ".sdc";
  }

  // Goes straight to the server with a 16384-byte read buffer; resume decides whether a broken
  // transfer keeps its part file and state for the next call.
  static std::shared_ptr<THttpClient> Client(THttpFlavour flavour, bool resume) {
    auto client = std::make_shared<THttpClient>(flavour);
    client->SetAccessType(hatDirectToInternet);
    client->SetResumeBrokenTransfer(resume);
    client->SetDownloadBufferSize(16384);
    return client;
  }

  // Every served file gets the same last-modified time, so MTime checks and the state file's
  // LastModified entry can be compared against kModified.
  static TTestFile File(int64_t size, uint32_t seed = 7) {
    TTestFile f;
    f.Size = size;
    f.Seed = seed;
    f.LastModified = kModified;
    return f;
  }

  // "/app.7z" of `size` bytes, its first answer broken after `breakAfter` bytes.
  TTestFile ServeBrokenOnce(int64_t size, int64_t breakAfter) {
    TTestFile f = File(size);
    f.BreakAfter = breakAfter;
    f.Breaks = 1;
    server_.AddFile("/app.7z", f);
    return f;
  }

  // Returns DownloadFile's code; the tests show 0 for success, -1 for failure and 1 for an abort
  // from the report callback.
  int32_t Download(THttpClient& client, const std::string& path = "/app.7z",
                   const IHttpHeader* headers = nullptr) {
    notes_.clear();
    TDownloadNotifyEvent onNotify = [this](const THttpDownloadInfo& info, bool& abort) {
      notes_.push_back(info);
      if (abortWhen_) abort = abortWhen_(info);
    };
    return client.DownloadFile(server_.Url(path), target_, onNotify, nullptr, headers);
  }

  // Keeps the server's log order, so back() is the latest request of that method.
  std::vector<TTestRequest> Requests(const std::string& method) const {
    std::vector<TTestRequest> found;
    for (auto& r : server_.Requests())
      if (r.Method == method) found.push_back(r);
    return found;
  }

  const THttpDownloadInfo& Last() const { return notes_.back(); }

  // Only the first error report counts; an empty string means no error was reported, which also
  // makes it a readable failure message.
  std::string ErrorText() const {
    for (const auto& n : notes_)
      if (n.State == dsError) return n.StatusText;
    return {};
  }

  // A successful download must also remove both companions, not just fill the target.
  void ExpectTargetHolds(const TTestFile& f) const {
    ASSERT_TRUE(FileExists(target_));
    std::string bytes = ReadFileBytes(target_);
    EXPECT_EQ(f.Size, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(HttpTestServer::FileBytes(f.Seed, 0, f.Size) == bytes) << "content differs";
    EXPECT_FALSE(FileExists(tmp_));
    EXPECT_FALSE(FileExists(sdc_));
  }
};

TEST_F(HttpDownloadTest, FetchesTheFileAndReportsItsCourse) {
  TTestFile f = File(1 << 20);
  f.ChunkDelayMs = 80;  // about 1.3 s, so that progress is reported on the way
  server_.AddFile("/app.7z", f);
  // The target is removed each round, because a target of the server's size and time is treated as
  // current and would not be fetched again.
  for (auto flavour : {hfShell, hfInstaller}) {
    SCOPED_TRACE(flavour);
    fs::remove(target_);
    auto client = Client(flavour, false);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Download(*client)) << ErrorText();
    auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ExpectTargetHolds(f);
    EXPECT_EQ(kModified, MTime(target_));

    // At least a before report, a first executing report at zero work, and a complete report.
    ASSERT_GE(notes_.size(), 4u);
    EXPECT_EQ(dsBefore, notes_.front().State);
    EXPECT_EQ(dsExecuting, notes_[1].State);
    EXPECT_EQ(0, notes_[1].WorkCount);
    EXPECT_EQ(dsComplete, Last().State);
    EXPECT_EQ(0, Last().Result);
    EXPECT_FALSE(Last().NoUpdate);
    EXPECT_EQ(f.Size, Last().WorkCount);
    EXPECT_EQ(f.Size, Last().Count);
    // Only the shell fills CountStr; 1048576 bytes reads "1024.00KB" because SizeText moves to the
    // next unit only above 1024, as the last test shows.
    EXPECT_EQ(flavour == hfShell ? "1024.00KB" : "", Last().CountStr);
    EXPECT_EQ(server_.Url("/app.7z"), Last().URL);
    // About two reports a second, with speed and time left once a second has been measured.
    size_t executing = 0;
    for (const auto& n : notes_) executing += n.State == dsExecuting;
    // At 1.3 s the bound is 2 + 2.6 + 1 = 5.6, so at most five executing reports pass.
    EXPECT_LE(executing, 2 + 2 * seconds + 1);  // first and last, two a second, one at the edge
    bool measured = false;
    for (const auto& n : notes_)
      if (n.State == dsExecuting && n.Speed > 0) {
        measured = true;
        // The speed text is SizeText of the bytes-per-second value with "/s" appended.
        EXPECT_EQ(http::SizeText(n.Speed) + "/s", n.SpeedStr);
        EXPECT_GE(n.LeftTime, 0);
      }
    EXPECT_TRUE(measured);
  }
}

TEST_F(HttpDownloadTest, BrokenTransferResumesFromTheSmallerOfFileAndRecord) {
  struct Case {
    THttpFlavour flavour;
    int64_t recorded;  // "downloadedSize" written into the state file between the calls
    int64_t resumeAt;
  } cases[] = {{hfShell, 200000, 200000}, {hfShell, 900000, 300000}, {hfInstaller, 200000, 300000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flavour);
    SCOPED_TRACE(c.recorded);
    TTestFile f = File(1000000);
    f.BreakAfter = 300000;
    f.Breaks = 1;
    server_.AddFile("/app.7z", f);
    auto client = Client(c.flavour, true);

    // The first call hits the break, fails and keeps the 300000 received bytes in the part file.
    EXPECT_EQ(-1, Download(*client));
    EXPECT_EQ(c.flavour == hfShell ? "从网络读取文件失败[18]:" : "从网络读取文件失败:",
              ErrorText().substr(0, ErrorText().find(':') + 1));
    EXPECT_EQ(ErrorText(), client->GetLastError());
    EXPECT_EQ(300000, fs::file_size(tmp_));
    ProfileFile state(sdc_);
    EXPECT_EQ("1000000", state.ReadString("server", "ContentLen"));
    EXPECT_EQ("2023-11-14 22:13:20", state.ReadString("server", "LastModified"));
    EXPECT_EQ(c.flavour == hfShell ? "300000" : "", state.ReadString("download", "downloadedSize"));
    state.WriteString("download", "downloadedSize", std::to_string(c.recorded));

    ASSERT_EQ(0, Download(*client)) << ErrorText();
    TTestRequest resumed = Requests("GET").back();
    // The resumed GET asks only for the rest, from the resume point to the end.
    EXPECT_EQ("bytes=" + std::to_string(c.resumeAt) + "-", resumed.Header("Range"));
    EXPECT_EQ("bytes", resumed.Header("Accept-Ranges"));
    ExpectTargetHolds(f);
    // Removed so the next case is not answered by an up-to-date target.
    fs::remove(target_);
  }
}

// A link planted in the part file's place, with its resume record, would have the download append
// to the link's target outside the folder: the part file is never opened through a link.
TEST_F(HttpDownloadTest, APlantedPartFileLinkIsNeverWrittenThrough) {
  const TTestFile f = ServeBrokenOnce(1000000, 300000);
  auto client = Client(hfShell, true);
  EXPECT_EQ(-1, Download(*client));
  ASSERT_EQ(300000, fs::file_size(tmp_));
  const std::string outside = dir_ + "outside.bin";
  fs::rename(tmp_, outside);
  // The part file is replaced by a link to a file outside, which keeps the 300000 bytes and the
  // state record still matching.
  fs::create_symlink(outside, tmp_);
  const std::string before = ReadFileBytes(outside);

  // The result is not checked; only that the outside file is unchanged and the target is either
  // absent or exactly the server's bytes.
  Download(*client);
  EXPECT_EQ(ReadFileBytes(outside), before);
  EXPECT_TRUE(!FileExists(target_) || ReadFileBytes(target_) == HttpTestServer::FileBytes(f.Seed, 0, f.Size));
}

TEST_F(HttpDownloadTest, ChangedServerFileStartsOver) {
  TTestFile f = ServeBrokenOnce(500000, 100000);
  auto client = Client(hfShell, true);
  ASSERT_EQ(-1, Download(*client));
  ASSERT_TRUE(FileExists(tmp_));

  // Another size and seed, so the recorded ContentLen no longer matches and the second GET carries
  // no Range.
  TTestFile changed = File(400000, 9);
  server_.AddFile("/app.7z", changed);
  ASSERT_EQ(0, Download(*client)) << ErrorText();
  EXPECT_EQ("", Requests("GET").back().Header("Range"));
  ExpectTargetHolds(changed);
}

// The part file already holds all 70000 bytes and the state matches the server's length and time,
// so the client turns it into the target without any GET and gives it the server's time.
TEST_F(HttpDownloadTest, WholeTemporaryFileBecomesTheTargetWithoutTransfer) {
  TTestFile f = File(70000);
  server_.AddFile("/app.7z", f);
  ForceDirectories(ExtractFilePath(tmp_));
  WriteFileBytes(tmp_, HttpTestServer::FileBytes(f.Seed, 0, f.Size));
  ProfileFile state(sdc_);
  state.WriteString("server", "ContentLen", "70000");
  state.WriteString("server", "LastModified", "2023-11-14 22:13:20");
  state.WriteString("download", "downloadedSize", "70000");

  auto client = Client(hfShell, true);
  ASSERT_EQ(0, Download(*client)) << ErrorText();
  EXPECT_TRUE(Last().NoUpdate);
  EXPECT_TRUE(Requests("GET").empty());
  ExpectTargetHolds(f);
  EXPECT_EQ(kModified, MTime(target_));
}

// Content differs, but equal size and last write time make the client keep the target, with resume
// on or off.
TEST_F(HttpDownloadTest, UpToDateTargetIsLeftAlone) {
  TTestFile f = File(50000);
  server_.AddFile("/app.7z", f);
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume);
    ForceDirectories(ExtractFilePath(target_));
    std::string mine(50000, 'm');  // same size and time: counts as the server's file
    WriteFileBytes(target_, mine);
    fs::last_write_time(target_, std::chrono::file_clock::from_sys(
                                     std::chrono::system_clock::from_time_t(kModified)));
    auto client = Client(hfShell, resume);
    ASSERT_EQ(0, Download(*client)) << ErrorText();
    EXPECT_TRUE(Last().NoUpdate);
    EXPECT_EQ(mine, ReadFileBytes(target_));
    EXPECT_FALSE(FileExists(tmp_));
  }
}

// Without a length, every report keeps Count at 0 and the time left unknown.
TEST_F(HttpDownloadTest, AnswerWithoutLengthRunsToItsEnd) {
  TTestFile f = File(300000);
  f.ContentLength = false;
  f.ChunkDelayMs = 100;
  server_.AddFile("/app.7z", f);
  auto client = Client(hfShell, true);
  ASSERT_EQ(0, Download(*client)) << ErrorText();
  ExpectTargetHolds(f);
  for (const auto& n : notes_) {
    EXPECT_EQ(0, n.Count);
    EXPECT_EQ(-1, n.LeftTime);
    EXPECT_EQ("--:--:--", n.LeftTimeStr);
  }
}

// One byte under the file's size: the limit is refused before any GET, and the last report is
// still complete, carrying -1.
TEST_F(HttpDownloadTest, SizeLimitStopsBeforeAnyData) {
  server_.AddFile("/app.7z", File(5000));
  auto client = Client(hfShell, true);
  client->SetMaxDownloadSize(4999);
  EXPECT_EQ(-1, Download(*client));
  EXPECT_EQ("超过下载文件大小限制！", ErrorText());
  EXPECT_EQ("超过下载文件大小限制！", client->GetLastError());
  EXPECT_TRUE(Requests("GET").empty());
  EXPECT_EQ(dsComplete, Last().State);
  EXPECT_EQ(-1, Last().Result);
}

// The limit holds as the bytes arrive, whatever the headers said: an answer without a length, and
// one whose HEAD promised less than its GET sends, stop as they pass it, and nothing stays.
TEST_F(HttpDownloadTest, SizeLimitCutsAnAnswerThatSendsMoreThanItSaid) {
  const struct {
    const char* what;
    bool contentLength;
    int64_t headSize;
  } cases[] = {{"chunked, no length", false, -1}, {"HEAD says little", true, 1000}, {"HEAD without length", false, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/big" + std::to_string(++n);
    TTestFile f = File(64 * 1024 * 1024);
    f.ContentLength = c.contentLength;
    f.HeadSize = c.headSize;
    server_.AddFile(path, f);
    auto client = Client(hfShell, true);
    client->SetMaxDownloadSize(100000);
    EXPECT_EQ(-1, Download(*client, path));
    EXPECT_EQ("超过下载文件大小限制！", ErrorText());
    // Under 16 MiB sent shows the client stopped reading rather than draining the answer.
    EXPECT_LT(server_.BytesSent(path), 16 * 1024 * 1024);  // cut off, not read to the end
    EXPECT_FALSE(FileExists(target_));
    EXPECT_FALSE(FileExists(tmp_));
    EXPECT_FALSE(FileExists(sdc_));
  }
}

// An abort at the first executing report returns 1 and keeps the part file; an abort at the before
// report returns -1 and sends no GET, so the log holds only the first call's GET.
TEST_F(HttpDownloadTest, AbortStopsTheDownload) {
  server_.AddFile("/app.7z", File(100000));
  auto client = Client(hfShell, true);
  abortWhen_ = [](const THttpDownloadInfo& info) { return info.State == dsExecuting; };
  EXPECT_EQ(1, Download(*client));
  EXPECT_TRUE(FileExists(tmp_));
  EXPECT_FALSE(FileExists(target_));
  EXPECT_EQ(1, Last().Result);

  abortWhen_ = [](const THttpDownloadInfo& info) { return info.State == dsBefore; };
  EXPECT_EQ(-1, Download(*client));
  EXPECT_EQ(1u, Requests("GET").size());
}

// Only a resumed download can end at another size than announced: its length comes from the HEAD
// answer. So each case breaks a first transfer, and the resumed one then gets a different size.
TEST_F(HttpDownloadTest, SizeOtherThanAnnouncedIsAFailure) {
  struct Case {
    THttpFlavour flavour;
    bool shorter;
    std::string error;
    // gets counts the GETs of the second call: only the shell repeats once on a short answer. Only
    // the shell's longer case deletes the part and state files.
    size_t gets;
    bool keepsTemporary;
  } cases[] = {
      {hfShell, true, "下载文件小于服务器上记录的大小，请重试!", 2, true},
      {hfShell, false, "下载文件大于服务器上记录的大小，请重试!", 1, false},
      {hfInstaller, true, "下载文件与服务器上记录的大小不一致，请重试!", 1, true},
      {hfInstaller, false, "下载文件与服务器上记录的大小不一致，请重试!", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TTestFile f = File(2000);
    f.Breaks = 1;
    f.BreakAfter = 200;
    if (c.shorter) {
      f.ShortSize = 1000;  // whole answers of 1000 bytes, the first of them broken
      f.ShortGets = 3;
    } else {
      // HEAD announces 500 bytes while GET sends 2000, so the resumed transfer passes the
      // announced size.
      f.HeadSize = 500;
    }
    server_.AddFile("/app.7z", f);
    auto client = Client(c.flavour, true);
    ASSERT_EQ(-1, Download(*client));
    size_t before = Requests("GET").size();
    EXPECT_EQ(-1, Download(*client));
    EXPECT_EQ(c.error, ErrorText());
    EXPECT_EQ(c.gets, Requests("GET").size() - before);
    EXPECT_EQ(c.keepsTemporary, FileExists(tmp_));
    EXPECT_EQ(c.keepsTemporary, FileExists(sdc_));
    EXPECT_FALSE(FileExists(target_));
    // Clears target, part and state before the next case.
    client->DeleteDownloadFile(target_);
  }
}

// ShortGets 2 makes the first two answers end at 1000 bytes, the first of them also broken after
// 500.
TEST_F(HttpDownloadTest, RetryCounterBelongsToTheClient) {
  TTestFile f = File(2000);
  f.Breaks = 1;
  f.BreakAfter = 500;
  f.ShortSize = 1000;
  f.ShortGets = 2;
  server_.AddFile("/app.7z", f);
  auto client = Client(hfShell, true);
  ASSERT_EQ(-1, Download(*client));
  ASSERT_EQ(0, Download(*client)) << ErrorText();  // short once, repeated, the rest by range
  EXPECT_EQ(3u, Requests("GET").size());
  // The third GET asks for the rest after the short answer's 1000 bytes.
  EXPECT_EQ("bytes=1000-", Requests("GET").back().Header("Range"));
  ExpectTargetHolds(f);

  // The repeat stays used: the next short answer on this client fails at once ...
  fs::remove(target_);
  // Three short answers now: each of the two failing calls makes one GET, 3 + 2 = 5, since the
  // repeat is spent.
  f.ShortGets = 3;
  server_.AddFile("/app.7z", f);
  ASSERT_EQ(-1, Download(*client));
  EXPECT_EQ(-1, Download(*client));
  EXPECT_EQ("下载文件小于服务器上记录的大小，请重试!", ErrorText());
  EXPECT_EQ(5u, Requests("GET").size());

  // ... while a clone starts with its repeat unused.
  ASSERT_EQ(
      0, client->Clone()->DownloadFile(server_.Url("/app.7z"), target_, nullptr, nullptr, nullptr));
  // The clone makes two GETs, a short answer and its repeat, giving 7 in all.
  EXPECT_EQ(7u, Requests("GET").size());
  ExpectTargetHolds(f);
}

TEST_F(HttpDownloadTest, ExistingOutdatedTargetByFlavour) {
  for (auto flavour : {hfShell, hfInstaller}) {
    SCOPED_TRACE(flavour);
    TTestFile f = File(100000);
    f.BreakAfter = 50000;
    f.Breaks = 1;
    server_.AddFile("/app.7z", f);
    ForceDirectories(ExtractFilePath(target_));
    // A smaller, stale file in the target's place; resume is off for this test.
    WriteFileBytes(target_, "old package");
    auto client = Client(flavour, false);
    EXPECT_EQ(-1, Download(*client));
    // The shell clears the way before the transfer, the installer only once the file is whole.
    EXPECT_EQ(flavour == hfInstaller, FileExists(target_));
    ASSERT_EQ(0, Download(*client)) << ErrorText();
    ExpectTargetHolds(f);
  }
}

TEST_F(HttpDownloadTest, ChallengeIsAnsweredOnTheNextAttempt) {
  struct Case {
    THttpFlavour flavour;
    std::vector<std::string> challenges;
    uint32_t attempts;
    bool credentialsInUrl;
    int32_t result;
    std::string authorization;  // how the last request authorized itself
  } cases[] = {
      {hfShell,
       {"Digest realm=\"velmora\", nonce=\"5f2b9c0e8d7a4e31\", qop=\"auth\""},
       2,
       true,
       0,
       "Digest"},
      {hfShell,
       {"Digest realm=\"velmora\", nonce=\"5f2b9c0e8d7a4e31\", qop=\"auth\""},
       2,
       false,
       0,
       "Digest"},
      {hfShell,
       {"Digest realm=\"velmora\", nonce=\"5f2b9c0e8d7a4e31\", qop=\"auth\""},
       1,
       true,
       -1,
       ""},
      {hfShell, {"Basic realm=\"velmora\""}, 2, true, -1, ""},
      {hfShell, {"Basic realm=\"velmora\"", "NTLM"}, 2, true, -1, "NTLM"},
      {hfInstaller,
       {"Digest realm=\"velmora\", nonce=\"5f2b9c0e8d7a4e31\", qop=\"auth\""},
       1,
       true,
       0,
       "Digest"},
      {hfInstaller, {"Basic realm=\"velmora\""}, 2, true, -1, ""},
  };
  // attempts limits the requests per call: Digest needs two for the shell but one for the
  // installer. Basic is never answered, and even an NTLM attempt after it still ends at 401.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenges.back() + " attempts " + std::to_string(c.attempts));
    TTestFile f = File(3000);
    f.Challenges = c.challenges;
    f.User = "taxpayer";
    f.Password = "s3cret";
    server_.AddFile("/app.7z", f);
    auto client = Client(c.flavour, false);
    client->SetDownloadRequestTimes(c.attempts);
    std::string url = server_.Url("/app.7z");
    if (c.credentialsInUrl) {
      // Credentials go into the URL here, or into the proxy user and password otherwise; Digest
      // succeeds either way.
      url.insert(7, "taxpayer:s3cret@");
    } else {
      client->SetProxyUser("taxpayer");
      client->SetProxyPassword("s3cret");
    }
    size_t before = server_.Requests().size();
    EXPECT_EQ(c.result, client->DownloadFile(url, target_, nullptr, nullptr, nullptr));
    if (c.result != 0) {
      EXPECT_EQ("[401]Unauthorized", client->GetLastError());
    }
    auto requests = server_.Requests();
    // The first request of each call never carries credentials; they follow only after a
    // challenge.
    EXPECT_EQ("", requests[before].Header("Authorization"));
    std::string auth = requests.back().Header("Authorization");
    EXPECT_EQ(c.authorization, auth.substr(0, auth.find(' ')));
    for (size_t i = before; i < requests.size(); ++i)
      EXPECT_EQ(std::string::npos, requests[i].Header("Authorization").find("Basic"));
    fs::remove(target_);
  }
}

// A stall after 100000 bytes with a 1000 ms timeout fails the read but keeps the part file.
TEST_F(HttpDownloadTest, StalledAnswerTimesOut) {
  TTestFile f = File(400000);
  f.StallAt = 100000;
  server_.AddFile("/app.7z", f);
  auto client = Client(hfShell, true);
  client->SetTimeOut(1000);
  EXPECT_EQ(-1, Download(*client));
  EXPECT_EQ("从网络读取文件失败[28]:", ErrorText().substr(0, ErrorText().find(':') + 1));
  EXPECT_TRUE(FileExists(tmp_));
  // Released so the server is not left waiting on the stalled answer.
  server_.ReleaseStall();
}

TEST_F(HttpDownloadTest, HandlerTakesOverTheResumeDecision) {
  server_.AddFile("/app.7z", File(1000));
  TTestFile other = File(80000, 3);
  server_.AddFile("/mirror/other.7z", other);
  auto client = Client(hfShell, true);
  std::string redirected = dir_ + "elsewhere/other.7z";
  // The handler rewrites path, file name, header, start and length; the client then requests the
  // mirror from 30000 and saves to the new name, leaving the target untouched.
  client->SetOnResumeBrokenTransfer(
      [&](IHttpClient&, std::string& url, std::string& fileName, void*&, const std::string& method,
          IHttpHeaderPtr& header, int64_t& start, int64_t& length, bool& resume, bool& handled) {
        EXPECT_EQ("GET", method);
        EXPECT_EQ("/app.7z", url);
        // The length handed in is the size of "/app.7z", 1000 bytes.
        EXPECT_EQ(1000, length);
        url = "/mirror/other.7z";
        fileName = redirected;
        header->SetItem("X-Mirror", "1");
        start = 30000;
        length = other.Size;
        resume = true;
        handled = true;
      });
  ForceDirectories(ExtractFilePath(redirected));
  // The first 30000 bytes are already in place, so the appended rest makes the whole file.
  WriteFileBytes(redirected + ".tmp", HttpTestServer::FileBytes(other.Seed, 0, 30000));
  ASSERT_EQ(0, Download(*client)) << ErrorText();
  TTestRequest get = Requests("GET").back();
  EXPECT_EQ("/mirror/other.7z", get.Path);
  EXPECT_EQ("bytes=30000-", get.Header("Range"));
  EXPECT_EQ("1", get.Header("X-Mirror"));
  EXPECT_EQ(HttpTestServer::FileBytes(other.Seed, 0, other.Size), ReadFileBytes(redirected));
  EXPECT_FALSE(FileExists(target_));
}

TEST_F(HttpDownloadTest, FailuresBeforeTheTransfer) {
  auto client = Client(hfShell, true);
  // An empty save path fails at once.
  EXPECT_EQ(-1, client->DownloadFile(server_.Url("/app.7z"), "", nullptr, nullptr, nullptr));
  // A missing file fails during the info step when resuming, and with the server's status text
  // when not.
  EXPECT_EQ(-1, Download(*client, "/missing"));
  EXPECT_EQ("获取下载包信息失败!", ErrorText());
  client->SetResumeBrokenTransfer(false);
  EXPECT_EQ(-1, Download(*client, "/missing"));
  EXPECT_EQ("[404]Not Found", ErrorText());

  std::vector<THttpDownloadInfo> seen;
  EXPECT_EQ(-1,
            client->DownloadFile(
                server_.Url("/app.7z"), "",
                [&](const THttpDownloadInfo& i, bool&) { seen.push_back(i); }, nullptr, nullptr));
  // An empty path gives exactly two reports: the message, then complete.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("下载保存路径为空！", seen[0].StatusText);
  EXPECT_EQ(dsComplete, seen[1].State);
}

TEST_F(HttpDownloadTest, UnexpectedErrorIsReportedByFlavour) {
  server_.AddFile("/app.7z", File(100000));
  for (auto flavour : {hfShell, hfInstaller}) {
    SCOPED_TRACE(flavour);
    auto client = Client(flavour, true);
    std::vector<THttpDownloadInfo> seen;
    auto onNotify = [&](const THttpDownloadInfo& info, bool&) {
      seen.push_back(info);
      // An exception from the callback ends the call with -1 and the part file kept; the shell
      // reports it as an error, the installer as an exception.
      if (info.State == dsExecuting) throw std::runtime_error("window gone");
    };
    EXPECT_EQ(-1,
              client->DownloadFile(server_.Url("/app.7z"), target_, onNotify, nullptr, nullptr));
    ASSERT_GE(seen.size(), 2u);
    // The report holding the message comes just before the closing complete report.
    const THttpDownloadInfo& report = seen[seen.size() - 2];
    EXPECT_EQ(flavour == hfShell ? dsError : dsException, report.State);
    EXPECT_EQ("window gone", report.StatusText);
    EXPECT_EQ("window gone", client->GetLastError());
    EXPECT_EQ(dsComplete, seen.back().State);
    EXPECT_TRUE(FileExists(tmp_));
  }
}

TEST_F(HttpDownloadTest, CompanionFilesOfATarget) {
  auto client = Client(hfShell, true);
  EXPECT_EQ(target_ + ".sdc", client->GetDownloadConfigFile(target_));
  EXPECT_EQ(target_ + ".tmp", client->GetTempDownloadFile(target_));
  // With no files the size is 0; with only the target it is the target's size, and once part and
  // state files exist it is the part file's size.
  EXPECT_EQ(0u, client->GetDownloadFileSize(target_));
  ForceDirectories(ExtractFilePath(target_));
  WriteFileBytes(target_, "12345");
  EXPECT_EQ(5u, client->GetDownloadFileSize(target_));
  WriteFileBytes(tmp_, "12");
  WriteFileBytes(sdc_, "");
  EXPECT_EQ(2u, client->GetDownloadFileSize(target_));
  EXPECT_TRUE(client->DeleteDownloadFile(target_));
  EXPECT_FALSE(FileExists(target_) || FileExists(tmp_) || FileExists(sdc_));
  // Deleting again, with nothing left, still returns true.
  EXPECT_TRUE(client->DeleteDownloadFile(target_));
}

TEST(DownloadTextsTest, SizesAndTimes) {
  struct SizeCase {
    int64_t bytes;
    const char* text;
  } sizes[] = {{-1, "--"},
               {0, "0.00B"},
               {1024, "1024.00B"},
               {1536, "1.50KB"},
               {1048576, "1024.00KB"},
               {1572864, "1.50MB"},
               {int64_t(1) << 62, "4096.00PB"}};
  // 1 << 62 bytes is 4096 PB, so the largest unit is not exceeded.
  for (const auto& s : sizes) EXPECT_EQ(s.text, http::SizeText(s.bytes)) << s.bytes;

  struct TimeCase {
    int64_t ms;
    const char* text;
  } times[] = {{-1, "--:--:--"},
               {0, "00:00:00"},
               {3661000, "01:01:01"},
               {86399999, "23:59:59"},
               {90061000, "1天 "},
               {999LL * 86400000, "999天 "},
               {1000LL * 86400000, "大于999天..."}};
  // Under a day the text is hours, minutes and seconds, with 86399999 truncating to 23:59:59; from
  // one day on only the day count shows, up to 999 days, and more shows a fixed text.
  for (const auto& t : times) EXPECT_EQ(t.text, http::TimeText(t.ms)) << t.ms;
}

}  // namespace
}  // namespace velmora
