#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FontSandbox.h"
#include "Fonts.h"
#include "HttpClientImpl.h"
#include "HttpTestServer.h"
#include "InstallFixture.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Processes.h"
#include "StartRecord.h"
#include "Text.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using velmora::testing::HttpTestServer;
using velmora::testing::TTestRequest;
using velmora::testing::TTestResponse;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A machine whose only screen font is DejaVu Sans (fontconfig sees the test's folders alone), a
// working folder with the font installer beside its fonts, and a server for font packages.
class FontsStep : public velmora::testing::InstallRunFixture {
protected:
  // The base SetUp must run first, since it creates dir_ and work_. DejaVu is copied in before the
  // sandbox is built so that fontconfig sees it. The main.7z package gives the described main
  // product something to unpack.
  void SetUp() override {
    InstallRunFixture::SetUp();
    InitHttpClientUnit(hfInstaller);
    ForceDirectories(dir_ + "system fonts");
    fs::copy_file(kDejaVu, dir_ + "system fonts/DejaVuSans.ttf");
    fontconfig_.emplace(dir_, dir_ + "system fonts");
    fonts_ = work_ + "Fonts/";
    ForceDirectories(fonts_);
    Package("main.7z", {{"a.txt", "a"}});
  }
  void TearDown() override {
    // The font installer runs on beside the installer; let it finish before its folders go.
    for (ProcessId pid : FindProcessIds("FontInst")) WaitForProcess(pid, std::chrono::seconds(20));
    // The sandbox goes only after every FontInst has been waited for, so a running installer does
    // not lose its fonts mid-run.
    fontconfig_.reset();
  }

  // Tests that leave this out exercise the path where the font step does nothing. copy_file throws
  // when the file already exists, so it is called at most once per folder.
  void WithFontInstaller() { fs::copy_file(velmora::testing::BinDir() + "FontInst", fonts_ + "FontInst"); }

  void DescribeFonts(const std::vector<std::pair<std::string, std::string>>& fonts) {
    std::string xml = "<fonts>";
    for (const auto& [name, url] : fonts) xml += "<font><name>" + name + "</name><url>" + url + "</url></font>";
    Describe({{"mainProduct", "<name>m</name><code>07380100010000</code><installPath>%INSTALLPATH%</installPath>",
               "0", "main.7z"}},
             xml + "</fonts>");
  }

  // Serves a 7z font package holding `fontFile`, a real font file.
  void ServeFontPackage(const std::string& path, const std::string& fontFile) {
    // Each call reuses the same source folder and archive name, so a test serves one font package
    // at most.
    const std::string src = dir_ + "font src/";
    ForceDirectories(src);
    fs::copy_file(kDejaVu, src + fontFile);
    std::string out;
    ASSERT_EQ(velmora::testing::RunProgram("/usr/bin/7z", {"a", "-bd", "-y", dir_ + "font.7z", src + "*"}, &out), 0);
    // The archive bytes are read once, when the handler is registered, and every request gets that
    // same copy.
    server_.Handle(path, [bytes = ReadFileBytes(dir_ + "font.7z")](const TTestRequest&, TTestResponse& response) {
      response.Body = bytes;
    });
  }

  // Each request becomes "METHOD path", in arrival order, so a test can check both which packages
  // were fetched and that nothing else was.
  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const TTestRequest& r : server_.Requests()) paths.push_back(r.Method + " " + r.Path);
    return paths;
  }

  static bool FontInstallerRan() {
    // Polls up to 200 times at 50 ms, about 10 s, because FontInst runs on beside the installer.
    // It then requires exactly one start.
    for (int i = 0; i < 200 && standins::ReadStartRecords("FontInst").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return standins::ReadStartRecords("FontInst").size() == 1;
  }

  std::optional<velmora::testing::FontSandbox> fontconfig_;
  HttpTestServer server_;
  std::string fonts_;
};

TEST_F(FontsStep, MissingFontIsFetchedUnpackedListedAndInstalled) {
  WithFontInstaller();
  ServeFontPackage("/fonts/wm.7z", "维墨宋体.ttf");
  // Only /fonts/wm.7z has a handler, so a request for the DejaVu url would show up in
  // RequestedPaths. Its absence proves that the installed font, named here in lower case, was
  // skipped.
  DescribeFonts({{"dejavu sans", server_.Url("/fonts/installed-already.7z")},
                 {"维墨宋体", server_.Url("/fonts/wm.7z")}});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  std::vector<std::string> texts;
  mgr.OnProgress = [&](int, int, const std::string& text) {
    // Only texts starting with "正在" are kept, and those are the font step's own progress texts.
    if (text.starts_with("正在")) texts.push_back(text);
  };
  ASSERT_TRUE(mgr.DownloadFonts()) << mgr.StatusText();

  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"GET /fonts/wm.7z"}) << "an installed font is not fetched";
  EXPECT_TRUE(FileExists(fonts_ + "维墨宋体.ttf"));
  EXPECT_EQ(ReadFileBytes(fonts_ + "fontinst.inf"), Utf8ToAnsi("[fonts]\r\n维墨宋体.ttf\r\n"));
  EXPECT_EQ(texts, (std::vector<std::string>{"正在释放字库文件...", "正在安装字库..."}));
  ASSERT_TRUE(FontInstallerRan());
  // The user font folder is checked only after FontInst has finished copying into it.
  for (ProcessId pid : FindProcessIds("FontInst")) WaitForProcess(pid, std::chrono::seconds(20));
  EXPECT_TRUE(FileExists(UserFontDir() + "维墨宋体.ttf"));
}

TEST_F(FontsStep, FailedFontDownloadFailsTheInstallationAtItsFirstStep) {
  WithFontInstaller();
  DescribeFonts({{"维墨黑体", server_.Url("/fonts/missing.7z")}});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  // No handler serves missing.7z, so the download fails. RunInstall being true means only that the
  // run ended.
  ASSERT_TRUE(RunInstall(mgr));

  EXPECT_FALSE(mgr.Succeeded());
  EXPECT_TRUE(mgr.StatusText().starts_with("下载失败:")) << "[" << mgr.StatusText() << "]";
  EXPECT_FALSE(FileExists(target_ + "a.txt")) << "no package is installed after a failed font";
  EXPECT_FALSE(FileExists(fonts_ + "fontinst.inf"));
  EXPECT_TRUE(standins::ReadStartRecords("FontInst").empty());
}

TEST_F(FontsStep, AllFontsInstalledStillListsTheFontFolderAndStartsTheInstaller) {
  WithFontInstaller();
  // This font is listed even though nothing is fetched, because the list covers the font folder's
  // contents and not just this run's downloads.
  fs::copy_file(kDejaVu, fonts_ + "维墨宋体.ttf");  // left by an earlier run
  DescribeFonts({{"DejaVu Sans", server_.Url("/fonts/dejavu.7z")}});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(mgr.DownloadFonts()) << mgr.StatusText();
  EXPECT_TRUE(RequestedPaths().empty());
  EXPECT_EQ(ReadFileBytes(fonts_ + "fontinst.inf"), Utf8ToAnsi("[fonts]\r\n维墨宋体.ttf\r\n"));
  EXPECT_TRUE(FontInstallerRan());
}

// Without the font installer nothing is looked at; an unparseable url ends the font loop before
// anything is fetched or listed, and the installation goes on.
TEST_F(FontsStep, NoInstallerOrUnparseableUrlFetchesAndListsNothing) {
  struct Case {
    bool installer;
    std::string firstUrl;
  };
  // The first case has no installer and a valid url. The second has the installer but an
  // unparseable first url. Files and server state carry over from the first iteration into the
  // second.
  for (const Case& c : {Case{false, server_.Url("/fonts/a.7z")}, Case{true, "not a url"}}) {
    SCOPED_TRACE(c.firstUrl);
    if (c.installer && !FileExists(fonts_ + "FontInst")) WithFontInstaller();
    // An empty .ttf would appear in fontinst.inf if listing ran, so its absence shows the loop
    // stopped first.
    WriteFileBytes(fonts_ + "lying.ttf", "");
    DescribeFonts({{"维墨甲", c.firstUrl}, {"维墨乙", server_.Url("/fonts/b.7z")}});
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    EXPECT_TRUE(mgr.DownloadFonts());
    EXPECT_TRUE(RequestedPaths().empty());
    EXPECT_FALSE(FileExists(fonts_ + "fontinst.inf"));
  }
  EXPECT_TRUE(standins::ReadStartRecords("FontInst").empty());
}

}  // namespace
}  // namespace velmora
