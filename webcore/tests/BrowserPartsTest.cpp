// The browser features' parts without Qt: the user's page settings, download file names, the
// crash guard and the error page.
#include <gtest/gtest.h>

#include <set>

#include "CrashGuard.h"
#include "DownloadFiles.h"
#include "ErrorPage.h"
#include "Paths.h"
#include "Sandbox.h"
#include "UserPageSettings.h"

using namespace loomhost;

namespace {

// Each test works in its own sandbox folder, given as dir_, so the settings files of one test
// never reach another.
class UserPageSettingsTest : public velmora::testing::SandboxTest {};

TEST_F(UserPageSettingsTest, AnswersZoomAndFolderAreKeptPerOriginAndHostUntilRevoked) {
  const std::string file = dir_ + "config/velmora/Loomhost.json";
  TUserPageSettings settings(file);
  EXPECT_FALSE(settings.Permission("https://etax.example", "camera"));
  EXPECT_EQ(settings.Zoom("etax.example"), 1.0);
  EXPECT_EQ(settings.DownloadFolder(), "");
  // Permissions are kept per origin with their feature name, zoom per host, and the download
  // folder once for all pages.
  ASSERT_TRUE(settings.SetPermission("https://etax.example", "camera", true));
  ASSERT_TRUE(settings.SetPermission("https://etax.example", "notifications", false));
  ASSERT_TRUE(settings.SetPermission("https://other.example", "camera", false));
  ASSERT_TRUE(settings.SetZoom("etax.example", 1.25));
  ASSERT_TRUE(settings.SetDownloadFolder("/srv/导出"));
  // Another reader of the same file (another shell) sees it all.
  TUserPageSettings again(file);
  EXPECT_EQ(again.Permission("https://etax.example", "camera"), true);
  EXPECT_EQ(again.Permission("https://etax.example", "notifications"), false);
  EXPECT_EQ(again.Zoom("etax.example"), 1.25);
  EXPECT_EQ(again.DownloadFolder(), "/srv/导出");
  // A revoke through the second reader shows at once in the first, so each read goes back to the
  // shared file.
  ASSERT_TRUE(again.RevokePermissions("https://etax.example"));
  EXPECT_FALSE(settings.Permission("https://etax.example", "camera"));
  EXPECT_EQ(settings.Permission("https://other.example", "camera"), false);
  ASSERT_TRUE(settings.SetZoom("etax.example", 1.0));
  // A zoom of 1.0, the default, leaves no entry for the host in the file.
  EXPECT_EQ(velmora::ReadFileBytes(file).find("etax.example\": 1"), std::string::npos);
}

// A file holding any JSON other than an object reads as empty, and writes to it fail rather than
// replace it.
TEST_F(UserPageSettingsTest, AFileThatIsNoJsonObjectIsLeftAloneAndReadsAsEmpty) {
  const std::string file = dir_ + "Loomhost.json";
  velmora::WriteFileBytes(file, "[1, 2]");
  TUserPageSettings settings(file);
  EXPECT_FALSE(settings.Permission("https://a.example", "camera"));
  EXPECT_FALSE(settings.SetPermission("https://a.example", "camera", true));
  EXPECT_EQ(velmora::ReadFileBytes(file), "[1, 2]");
}

TEST(DownloadFilesTest, ServerNamesStayInTheirFolderAndTakenNamesGetANumber) {
  const struct {
    const char* proposed;
    const char* safe;
  } cases[] = {{"报表.pdf", "报表.pdf"}, {"../../etc/passwd", "_.._etc_passwd"}, {"..", "下载"},
               {"", "下载"},          {".hidden", "hidden"}, {"a\\b\n.txt", "a_b_.txt"}, {"name. ", "name"}};
  // For example, "../../etc/passwd" has its slashes turned into "_" and its leading dot dropped,
  // giving "_.._etc_passwd"; an empty name or ".." falls back to "下载".
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.proposed), c.safe) << c.proposed;

  std::set<std::string> taken = {"/d/报表.pdf", "/d/报表 (1).pdf", "/d/README"};
  const auto isTaken = [&](const std::string& path) { return taken.count(path) > 0; };
  EXPECT_EQ(FreeFileName("/d/", "新.pdf", isTaken), "/d/新.pdf");
  // "报表.pdf" and "报表 (1).pdf" are both taken, so the number goes up to 2 and sits before the
  // extension; a name without an extension takes it at the end.
  EXPECT_EQ(FreeFileName("/d/", "报表.pdf", isTaken), "/d/报表 (2).pdf");
  EXPECT_EQ(FreeFileName("/d/", "README", isTaken), "/d/README (1)");
  EXPECT_EQ(PartFileName("/d/报表.pdf"), "/d/报表.pdf.part");
}

TEST(CrashGuardTest, TheThirdCrashWithinAMinuteIsNotReloaded) {
  TCrashGuard guard;
  const auto start = TCrashGuard::TClock::now();
  using std::chrono::seconds;
  EXPECT_TRUE(guard.MayReload(start));
  EXPECT_TRUE(guard.MayReload(start + seconds(10)));
  EXPECT_FALSE(guard.MayReload(start + seconds(20)));
  // The first two have left the minute; the third was refused but counts.
  EXPECT_TRUE(guard.MayReload(start + seconds(75)));
  // At 76 s the refused crash at 20 s and the allowed one at 75 s both lie within the minute, so
  // this third one is refused.
  EXPECT_FALSE(guard.MayReload(start + seconds(76)));
}

TEST(ErrorPageTest, TextsAreEscapedAndTheReloadButtonIsThereOnlyWithAnAddress) {
  const std::string page = ErrorPageHtml("<b>标题</b>", "a \"b\" & c", "https://h/?a=1&b='2'");
  EXPECT_NE(page.find("&lt;b&gt;标题&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &quot;b&quot; &amp; c"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://h/?a=1&amp;b=&#39;2&#39;\">重新加载</a>"), std::string::npos);
  // Titles, texts and the address are all escaped for HTML, and the page runs no script of its
  // own.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // With an empty address there is no reload link.
  EXPECT_EQ(ErrorPageHtml("t", "d", "").find("重新加载"), std::string::npos);
}

}  // namespace
