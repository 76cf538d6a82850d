/*
 * Checks that the install manager runs the description's start entries at the moment their
 * whenExec names, with the name matched in any letter case. Entries for after setup finishes run
 * first, and a waitfor entry is waited on until it ends. Entries for exit run about two seconds
 * apart. Each entry points at a shell script written by the fixture, which appends a timestamped
 * line to one shared log. The test reads that log back to see which entries ran, in what order and
 * with which arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <string>

#include "InstallFixture.h"
#include "InstallUtils.h"
#include "ScriptedUi.h"
#include "f_UninstallCfg.h"

namespace velmora {
namespace {

// Start entries pointing at small scripts that note their start (and, when they linger, their end).
class StartEntries : public velmora::testing::InstallFixture {
protected:
  // Writes a script that appends "<name> start <epoch milliseconds> <args>" to log_. With linger
  // above zero it then sleeps that many seconds and appends "<name> end". The log path is written
  // into the script, so log_ must be set before any call.
  std::string Script(const std::string& path, const std::string& name, double linger = 0) {
    ForceDirectories(ExtractFilePath(path));
    WriteFileBytes(path, "#!/bin/sh\necho \"" + name + " start $(date +%s%3N) $*\" >> '" + log_ + "'\n" +
                             (linger > 0 ? "sleep " + std::to_string(linger) + "\necho \"" + name + " end\" >> '" +
                                               log_ + "'\n"
                                         : ""));
    // The scripts are started as programs, so they need the execute bits.
    chmod(path.c_str(), 0755);
    return path;
  }
  // An empty `when` leaves out whenExec entirely, which is how the test builds an entry that must
  // never run.
  static std::string Entry(const std::string& exe, const std::string& cmdLine, const std::string& when,
                           bool waitfor = false) {
    return "<startup><exe>" + exe + "</exe><cmdLine>" + cmdLine + "</cmdLine>" +
           (when.empty() ? "" : "<whenExec>" + when + "</whenExec>") + "<waitfor>" + (waitfor ? "1" : "0") +
           "</waitfor></startup>";
  }
  // A missing log gives no lines. A last line without a newline is not returned.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = FileExists(log_) ? ReadFileBytes(log_) : "";
    for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
      lines.push_back(text.substr(pos, nl - pos));
    return lines;
  }

  std::string log_;  // set by each test, once its folder exists
  velmora::testing::TestWindowThread window_;
  velmora::testing::ScriptedPrompts prompts_;
  TUninstallCfg uninstall_{TUninstallCfg::Empty{}};
};

TEST_F(StartEntries, RunByTheirWordWaitedForAndTwoSecondsApartOnExit) {
  log_ = dir_ + "starts.log";
  const std::string blanks = Script(dir_ + "folder with blanks/run me.sh", "blanks");
  const std::string waited = Script(dir_ + "service.sh", "service", 0.5);
  const std::string never = Script(dir_ + "never.sh", "never");
  const std::string first = Script(dir_ + "first.sh", "first");
  const std::string second = Script(dir_ + "second.sh", "second");
  Package("main.7z", {{"a.txt", "a"}});
  // The same whenExec is written in different letter cases ("WEAFTERSETUPFINISHED",
  // "weAfterSetupFinished", "weafterexitsetup"), so every entry except "never" is expected to run.
  Describe({{"mainProduct", "<name>m</name><code>07380100010000</code>", "0", "main.7z"}}, "",
           Entry(waited, "/install", "WEAFTERSETUPFINISHED", true) + Entry(blanks, "x y", "weAfterSetupFinished") +
               Entry(never, "", "") + Entry(first, "runmode=zqb", "weAfterExitSetup") +
               Entry(second, "", "weafterexitsetup"));
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);

  // Only the "service" entry waits, so its start and end lines must be the first two in the log
  // before the exit entries run.
  mgr.DoStarupUpAfterSetupFinished();
  // The waited-for program has ended before the next entry starts.
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("service start ", 0), 0u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind(' ') + 1), "/install");
  EXPECT_EQ(lines[1], "service end");

  const auto exitStart = std::chrono::steady_clock::now();
  mgr.DoStarupUpAfterExitSetup();
  // Two exit entries, each followed by a two-second pause, give at least 4000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - exitStart, std::chrono::milliseconds(4000));  // 2 s after each
  // Entries that are not waited for may still be appending; the pause gives them time before the
  // log is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  lines = Lines();
  auto startOf = [&](const std::string& name) -> long long {
    for (const std::string& l : lines)
      if (l.rfind(name + " start ", 0) == 0) return std::stoll(l.substr(name.size() + 7, 13));
    return -1;
  };
  EXPECT_GT(startOf("blanks"), 0);  // a program path with blanks starts
  EXPECT_EQ(startOf("never"), -1);  // no whenExec: never run
  ASSERT_GT(startOf("first"), 0);
  ASSERT_GT(startOf("second"), 0);
  // The check allows 100 ms less than the two-second spacing between the two exit entries.
  EXPECT_GE(startOf("second") - startOf("first"), 1900);
  bool argsSeen = false;
  // The script echoes $* after the timestamp, so "x y" passed as two arguments makes the line end
  // in " x y".
  for (const std::string& l : lines) argsSeen |= l.rfind("blanks start ", 0) == 0 && l.ends_with(" x y");
  EXPECT_TRUE(argsSeen);
}

}  // namespace
}  // namespace velmora
