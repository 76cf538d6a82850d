/*
 * Runs TInstallMgr's whole pipeline, and its package step on its own, over real 7z packages in a
 * sandbox. Pipeline tests use InstallRunFixture's Package, Describe, StandardProducts and
 * RunInstall to run the install on the window thread. They check the files, registry records,
 * uninstall.dat and progress reports each run leaves, including after pause, cancel and failure.
 * PackageStep calls ExtractPackage directly through InlineWindow, which runs each window call at
 * once on the test thread. It checks how extracted files reach the install folder: moved within
 * one file system, with missing folders moved whole, and copied across file systems.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <cstring>

#include "Clock.h"
#include "DynamicLibrary.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Processes.h"
#include "Registry.h"
#include "Sandbox.h"
#include "InstallFixture.h"
#include "ScriptedUi.h"
#include "Text.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Pipeline = velmora::testing::InstallRunFixture;

TEST_F(Pipeline, InstallsTwoProductsWithRecordsAndProgressInStep) {
  StandardProducts();
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  struct Report {
    int position, maximum;
    std::string text;
    size_t filesPresent;
  };
  std::vector<Report> reports;
  bool offWindowThread = false;
  mgr.OnProgress = [&](int position, int maximum, const std::string& text) {
    // Progress must arrive on the window thread; one call from anywhere else sets the flag for
    // good.
    offWindowThread |= std::this_thread::get_id() != window_.Id();
    size_t files = 0;
    // Counts the files already in place at each report, which shows whether the report came before
    // or after its file.
    for (auto& e : fs::recursive_directory_iterator(target_)) files += e.is_regular_file();
    reports.push_back({position, maximum, text, files});
  };
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
  EXPECT_FALSE(offWindowThread);

  EXPECT_EQ(ReadFileBytes(target_ + "说明.txt"), "税务");
  EXPECT_EQ(ReadFileBytes(target_ + "Config/a.cfg"), "a=1");
  EXPECT_EQ(ReadFileBytes(target_ + "Tools/tool.dat"), "tool");
  EXPECT_FALSE(DirectoryExists(target_ + "Cache"));  // empty folders are not made

  // Reports: the release line, then one per copied file, each handed over before the file is
  // copied (the worker waits for the window).
  ASSERT_EQ(reports.size(), 2u + 3 + 2);
  EXPECT_EQ(reports[0].text, "正在释放 " + work_ + "main.7z.");
  // The release line is reported at position 100.
  EXPECT_EQ(reports[0].position, 100);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(reports[i].position, i);
    EXPECT_EQ(reports[i].maximum, 3);
    // Report i arrives with i - 1 files present: the file it names is not copied until the window
    // has taken the report.
    EXPECT_EQ(reports[i].filesPresent, static_cast<size_t>(i - 1));
    EXPECT_EQ(reports[i].text.rfind("正在复制文件" + work_ + "main.7z", 0), 0u) << reports[i].text;
  }
  // reports[5] is the first copy from tool.7z, counted from 1 of 2 again.
  EXPECT_EQ(reports[5].position, 1);
  EXPECT_EQ(reports[5].maximum, 2);

  const std::string main = "Software\\Velmora\\07380100010000";
  EXPECT_EQ(RegValue(main, "InstalledPath"), target_);
  EXPECT_EQ(RegValue(main, "PID"), "07380100010000");
  EXPECT_EQ(RegValue(main, "Name"), "电子税务局");
  EXPECT_EQ(RegValue(main, "Version"), "2.0.013");
  // The second product's record points at its own Tools/ subfolder, and its uninstall entry's
  // command and icon both name Tools/uninst.
  EXPECT_EQ(RegValue("Software\\Velmora\\07380100020000", "InstalledPath"), target_ + "Tools/");
  const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tool";
  EXPECT_EQ(RegValue(entry, "UninstallString"), target_ + "Tools/uninst");
  EXPECT_EQ(RegValue(entry, "DisplayIcon"), target_ + "Tools/uninst");
  EXPECT_TRUE(mgr.IsProductInstalled("rnwqtbe", "07380100010000", "2.0.013"));

  TUninstallCfg saved{TUninstallCfg::Empty{}};
  ASSERT_TRUE(saved.LoadFromFile(target_ + "uninstall.dat"));
  EXPECT_EQ(saved.regDir, "07380100010000");
  EXPECT_EQ(saved.title, "电子税务局");
  // Sorted because only the entries are checked, duplicates included, not their order.
  std::sort(saved.installedDirs.begin(), saved.installedDirs.end());
  EXPECT_EQ(saved.installedDirs, (std::vector<std::string>{"Cache", "Cache", "Config", "Log=1", "bin"}));
  EXPECT_EQ(saved.installedFiles.size(), 5u);
  // The file holds ANSI text, so the title is searched for after Utf8ToAnsi.
  EXPECT_NE(ReadFileBytes(target_ + "uninstall.dat").find(Utf8ToAnsi("title=电子税务局")), std::string::npos);
}

TEST_F(Pipeline, PauseHoldsTheWorkerAndCancelEndsTheChain) {
  std::map<std::string, std::string> many;
  // Forty 1000-byte files give enough reports for a pause at the sixth and a cancel at the
  // twelfth.
  for (int i = 0; i < 40; ++i) many["f" + std::to_string(100 + i)] = std::string(1000, 'x');
  Package("main.7z", many);
  Describe({{"mainProduct", "<name>m</name><code>07380100010000</code><regDir>07380100010000</regDir>", "1", "main.7z"}});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);

  std::atomic<int> reports{0};
  std::promise<void> paused, cancelled;
  // The worker waits for each report to be handled, so pausing inside the handler stops it before
  // its next file.
  mgr.OnProgress = [&](int, int, const std::string&) {
    ++reports;
    if (reports == 6) {
      mgr.Pause(true);  // the close button holds the worker while it asks
      paused.set_value();
    } else if (reports == 12) {
      mgr.Pause(true);  // asked again, and this time the answer is yes
      mgr.Cancel(true);
      cancelled.set_value();
    }
  };
  std::promise<void> finished;
  window_.Run([&] {
    mgr.OnFinish = [&] { finished.set_value(); };
    mgr.SetInstallPath(target_);
    mgr.StartInstall();
  });
  auto copiedFiles = [&] {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(target_)) n += e.is_regular_file();
    return n;
  };
  paused.get_future().wait();
  // 300 ms gives a worker that was not held time to move on, so unchanged counts below mean it was
  // held.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reports, 6);  // held before its next report
  EXPECT_EQ(copiedFiles(), 5u);  // the sixth file follows its report once the worker is released

  // Pause(false) is run on the window thread, as the window would run it.
  window_.Run([&] { mgr.Pause(false); });
  cancelled.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reports, 12);  // held for good: nothing more is reported or written
  EXPECT_EQ(copiedFiles(), 11u);
  EXPECT_TRUE(mgr.Cancelled());
  // A cancelled chain never reaches OnFinish and writes no product record.
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000"));
}

TEST_F(Pipeline, FailuresLeaveWhatTheyLeave) {
  StandardProducts();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool succeeded;
    std::string statusText;
    bool filesInstalled, recordWritten, uninstallSaved;
  };
  // A folder placed where the registry store file should be.
  const std::string bogusStore = dir_ + "not-a-store/";
  std::vector<Case> cases = {
      {"damaged package",
       [&] {
         std::string bytes = ReadFileBytes(work_ + "main.7z");
         WriteFileBytes(work_ + "main.7z", bytes.substr(0, bytes.size() / 2));
       },
       false, "解压缩失败!", false, false, false},
      {"package whose data fails its check",
       [&] {
         std::string bytes = ReadFileBytes(work_ + "main.7z");
         bytes[40] = static_cast<char>(bytes[40] ^ 0xFF);  // packed data begins at 32
         WriteFileBytes(work_ + "main.7z", bytes);
       },
       false, "解压缩失败!", false, false, false},
      {"registry that cannot be written",
       [&] {
         ForceDirectories(bogusStore);
         setenv("VELMORA_REGISTRY", bogusStore.c_str(), 1);  // a folder is no store
       },
       false, "", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target_);
    // The package is saved before arranging and written back at the end, so each case starts from
    // the intact package.
    std::string saved = ReadFileBytes(work_ + "main.7z");
    c.arrange();
    TUninstallCfg record{TUninstallCfg::Empty{}};
    TInstallMgr mgr(window_, prompts_, record, work_);
    ASSERT_TRUE(RunInstall(mgr));
    EXPECT_EQ(mgr.Succeeded(), c.succeeded);
    EXPECT_EQ(mgr.StatusText(), c.statusText);
    EXPECT_EQ(FileExists(target_ + "说明.txt"), c.filesInstalled);
    EXPECT_EQ(FileExists(target_ + "uninstall.dat"), c.uninstallSaved);
    // The store is pointed back at the real file before the check, so Exists reads the store that
    // later cases use too.
    setenv("VELMORA_REGISTRY", (dir_ + "registry.db").c_str(), 1);
    EXPECT_EQ(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000"), c.recordWritten);
    WriteFileBytes(work_ + "main.7z", saved);
  }
}

TEST_F(Pipeline, StaleUpdaterFilesGoAndEachPackageIsExtractedIntoATimeStampedFolder) {
  StandardProducts();
  const std::string cache = drive_ + "/Velmora/qlvmtemp/";
  // The named updater files in the install folder and updateCache.json in the cache must go. A
  // .bak beside them and other cache files stay.
  const std::vector<std::string> stale = {target_ + ProgramBaseName("Kestrun.exe"),
                                          target_ + LibraryFileName("KestrunBgUp.dll"),
                                          target_ + "ZephUpdate.ini", cache + "updateCache.json"};
  const std::vector<std::string> kept = {target_ + "ZephUpdate.ini.bak", cache + "other.json"};
  for (const std::string& file : stale) {
    ForceDirectories(ExtractFilePath(file));
    WriteFileBytes(file, "stale");
  }
  for (const std::string& file : kept) WriteFileBytes(file, "kept");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  // Stamps taken before and after the run bound the extraction folder names. As fixed-width digit
  // strings, they compare correctly as strings.
  const std::string before = FormatDateTime("yyyymmddhhnnsszzz", Now());
  ASSERT_TRUE(RunInstall(mgr));
  const std::string after = FormatDateTime("yyyymmddhhnnsszzz", Now());
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
  for (const std::string& file : stale) EXPECT_FALSE(FileExists(file)) << file;
  for (const std::string& file : kept) EXPECT_EQ(ReadFileBytes(file), "kept") << file;

  // Each package went into "<package file><yyyymmddhhnnsszzz>" beside it, taken while installing.
  std::map<std::string, int> extracted;
  for (const auto& entry : fs::directory_iterator(work_)) {
    const std::string name = entry.path().filename().string();
    for (const char* package : {"main.7z", "tool.7z"}) {
      // The stamp is whatever follows the package name; yyyymmddhhnnsszzz is 4+2+2+2+2+2+3 = 17
      // digits. std::min keeps substr from throwing on shorter names, which then fail the
      // starts_with check.
      const std::string stamp = name.substr(std::min(name.size(), std::strlen(package)));
      if (!name.starts_with(package) || stamp.size() != 17 || !entry.is_directory()) continue;
      EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
      ++extracted[package];
    }
  }
  // Exactly one stamped folder per package.
  EXPECT_EQ(extracted, (std::map<std::string, int>{{"main.7z", 1}, {"tool.7z", 1}}));
  // The package file itself stays in the working folder.
  EXPECT_TRUE(FileExists(work_ + "main.7z"));
}

TEST_F(Pipeline, ProductWithoutPackageFileMakesNoFolderWhereTheInstallerRuns) {
  StandardProducts();
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  TProductInfo product = mgr.Config().products[0];
  product.package.zipFile = "";
  // Counts the entries in the current directory before and after, showing that the failed
  // extraction created nothing there.
  const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
  EXPECT_FALSE(mgr.ExtractPackage(product));
  EXPECT_EQ(mgr.StatusText(), "解压缩失败!");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);
}

TEST_F(Pipeline, ProductWithoutDoRegWritesNothingButTheRecordTakesTheMainProduct) {
  Package("main.7z", {{"a.txt", "a"}});
  Package("tool.7z", {{"b.txt", "b"}});
  Describe({{"mainProduct", "<name>m</name><code>07380100010000</code><regDir>07380100010000</regDir><title>主</title>",
             "0", "main.7z"},
            {"product", "<name>t</name><code>07380100020000</code><regDir>07380100020000</regDir>", "1", "tool.7z"}});
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded());
  // doReg=0 keeps the main product out of the registry and the uninstall list, while the tool with
  // doReg=1 is registered. The uninstall record still takes its regDir, code and title from the
  // main product.
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000"));
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\m"));
  EXPECT_TRUE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100020000"));
  EXPECT_EQ(uninstall_.regDir, "07380100010000");
  EXPECT_EQ(uninstall_.productCode, "07380100010000");
  EXPECT_EQ(uninstall_.title, "主");
}

TEST_F(Pipeline, CopyQuestionRetriesUntilTheObstacleIsGoneOrCancels) {
  Package("main.7z", {{"a.txt", "a"}, {"b.txt", "b"}});
  Describe({{"mainProduct", "<name>m</name><code>07380100010000</code><regDir>07380100010000</regDir>", "1", "main.7z"}});

  // A folder stands where a file must go; the user removes it and retries.
  ForceDirectories(target_ + "b.txt/inner");
  {
    // One answer, yes, and onAsk removes the obstacle while the question is open, so the retry
    // succeeds.
    prompts_.answers = {true};
    prompts_.onAsk = [&] { fs::remove_all(target_ + "b.txt"); };
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    ASSERT_TRUE(RunInstall(mgr));
    EXPECT_TRUE(mgr.Succeeded()) << mgr.StatusText();
    EXPECT_EQ(ReadFileBytes(target_ + "b.txt"), "b");
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].text, target_ + "b.txt文件被占用, 请先解除占用后再重试！");
    EXPECT_EQ(prompts_.asked[0].caption, "复制文件");
  }

  // The user cancels: the step fails, files copied before stay.
  fs::remove_all(target_);
  // The first run's record is deleted so the final check is about the cancelled run alone.
  RegistryKey::Delete(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000");
  ForceDirectories(target_ + "b.txt/inner");
  // Answering no ends the copy with a failure, and a.txt, copied before b.txt, stays.
  prompts_.answers = {false};
  prompts_.onAsk = nullptr;
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  EXPECT_FALSE(mgr.Succeeded());
  EXPECT_EQ(mgr.StatusText(), "安装失败. 文件被占用.");
  EXPECT_EQ(ReadFileBytes(target_ + "a.txt"), "a");
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100010000"));
}

// The package step alone, on the test's own thread.
class PackageStep : public velmora::testing::InstallFixture {
protected:
  class InlineWindow : public IWindowThread {
  public:
    // Both run the work at once on the calling thread, so progress handlers run inline and
    // ExtractPackage has finished when it returns.
    void Send(const std::function<void()>& work) override { work(); }
    void Post(std::function<void()> work) override { work(); }
  };

  bool Extract(velmora::testing::ScriptedPrompts& prompts) {
    InlineWindow window;
    TUninstallCfg record{TUninstallCfg::Empty{}};
    TInstallMgr mgr(window, prompts, record, work_);
    // Only the package path and the install path are set; the rest of the product keeps its
    // defaults.
    TProductInfo product;
    product.package.zipFile = work_ + "main.7z";
    product.regInfo.installPath = target_;
    return mgr.ExtractPackage(product);
  }

  // Files left in the package's time-stamped extraction folders.
  size_t ExtractedFilesLeft() {
    size_t files = 0;
    // Counts regular files inside each directory in the working folder whose name starts with
    // main.7z.
    for (const auto& dir : fs::directory_iterator(work_))
      if (dir.is_directory() && dir.path().filename().string().starts_with("main.7z"))
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) files += entry.is_regular_file();
    return files;
  }
};

TEST_F(PackageStep, FilesAreMovedIntoPlaceAndARunningProgramIsReplaced) {
  Package("main.7z", {{"bin/Hostela", "#!/bin/sh\n"}, {"a.txt", "a"}});
  ForceDirectories(target_ + "bin");
  // A real program under the name the package will write, left running for 30 s while extraction
  // replaces it.
  fs::copy_file("/bin/sleep", target_ + "bin/Hostela");
  char arg0[] = "Hostela", arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t running = 0;
  ASSERT_EQ(posix_spawn(&running, (target_ + "bin/Hostela").c_str(), nullptr, nullptr, argv, environ), 0);

  velmora::testing::ScriptedPrompts prompts;
  const bool installed = Extract(prompts);
  // The running program is killed and reaped before the checks, whatever the outcome.
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_TRUE(installed);
  EXPECT_TRUE(prompts.asked.empty());
  // The busy file was replaced without a prompt about an occupied file.
  EXPECT_EQ(ReadFileBytes(target_ + "bin/Hostela"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFileBytes(target_ + "a.txt"), "a");
  // Nothing is left in the extraction folder because the files were moved, not copied.
  EXPECT_EQ(ExtractedFilesLeft(), 0u);
}

// A folder the install folder lacks moves whole, one it has takes the files in beside the user's;
// the progress reads as one by one either way.
TEST_F(PackageStep, AMissingFolderMovesWholeAndProgressStillNamesEveryFile) {
  // "new" is missing from the install folder, while "old" exists and holds a user's file.
  Package("main.7z", {{"new/x/1.txt", "1"}, {"new/x/2.txt", "2"}, {"new/3.txt", "3"}, {"old/4.txt", "4"}});
  ForceDirectories(target_ + "old");
  WriteFileBytes(target_ + "old/user.cfg", "mine");

  InlineWindow window;
  velmora::testing::ScriptedPrompts prompts;
  TUninstallCfg record{TUninstallCfg::Empty{}};
  TInstallMgr mgr(window, prompts, record, work_);
  std::vector<std::string> reports;
  mgr.OnProgress = [&](int position, int maximum, const std::string& text) {
    reports.push_back(std::to_string(position) + "/" + std::to_string(maximum) + " " + text);
  };
  TProductInfo product;
  product.package.zipFile = work_ + "main.7z";
  product.regInfo.installPath = target_;
  ASSERT_TRUE(mgr.ExtractPackage(product));

  for (const auto& [file, contents] : std::vector<std::pair<std::string, std::string>>{
           {"new/x/1.txt", "1"}, {"new/x/2.txt", "2"}, {"new/3.txt", "3"}, {"old/4.txt", "4"}, {"old/user.cfg", "mine"}})
    EXPECT_EQ(ReadFileBytes(target_ + file), contents) << file;
  ASSERT_EQ(reports.size(), 5u);
  // The extraction folder's path is read back from the first copy report, since its time stamp is
  // not known beforehand.
  const std::string from = reports[1].substr(reports[1].find("正在复制文件") + std::string("正在复制文件").size());
  const std::string folder = from.substr(0, from.find("new/"));
  // Files at a folder's top level come before those in its subfolders: new/3.txt, then new/x/1.txt
  // and 2.txt, then old/4.txt.
  EXPECT_EQ(reports[1], "1/4 正在复制文件" + folder + "new/3.txt");
  EXPECT_EQ(reports[2], "2/4 正在复制文件" + folder + "new/x/1.txt");
  EXPECT_EQ(reports[3], "3/4 正在复制文件" + folder + "new/x/2.txt");
  EXPECT_EQ(reports[4], "4/4 正在复制文件" + folder + "old/4.txt");
  EXPECT_FALSE(DirectoryExists(folder + "new"));  // moved whole, not emptied file by file
  // "old" stays because its files were moved in one by one, beside user.cfg.
  EXPECT_TRUE(DirectoryExists(folder + "old"));
}

TEST_F(PackageStep, AcrossFileSystemsFilesAreCopied) {
  Package("main.7z", {{"bin/Hostela", "#!/bin/sh\n"}, {"a.txt", "a"}});
  ForceDirectories(target_);
  // The install folder becomes a tmpfs of a child's own mount namespace, gone when it ends; the
  // child's exit status is what it saw (77: no namespace to be had here).
  const pid_t child = fork();
  if (child == 0) {
    // Tries a mount namespace directly, then as an unprivileged user through a new user namespace.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    // Making / private recursively keeps the tmpfs mount from reaching the parent's namespace. The
    // 4 MiB tmpfs puts the install folder on another file system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", target_.c_str(), "tmpfs", 0, "size=4m") != 0)
      _exit(77);
    // An old a.txt on the tmpfs that the copy must overwrite.
    WriteFileBytes(target_ + "a.txt", "old");
    velmora::testing::ScriptedPrompts prompts;
    const bool copied = Extract(prompts) && prompts.asked.empty() && ReadFileBytes(target_ + "a.txt") == "a" &&
                        ReadFileBytes(target_ + "bin/Hostela") == "#!/bin/sh\n";
    _exit(copied ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  // Polls every 50 ms. After 600 polls, about 30 s, the child is killed and the test fails.
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 600) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the install in the child did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace to be had here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ExtractedFilesLeft(), 2u);  // copied, not moved
  EXPECT_FALSE(FileExists(target_ + "a.txt"));  // the tmpfs was the child's alone
}

}  // namespace
}  // namespace velmora
