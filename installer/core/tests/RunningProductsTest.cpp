/*
 * Checks CheckRunningProducts, which looks for running programs named by a product's shortcuts or
 * start entries, asks once, and ends them on yes. SetUp copies /bin/sleep under a name unique to
 * this process and starts it for 60 seconds. It lists that name plus ".exe" in the main product's
 * shortcuts, beside a help shortcut whose program never runs. TearDown ends and reaps the program
 * whatever the test did. Each test scripts prompt_'s answers, then checks what was asked and
 * whether the program still runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Paths.h"
#include "Processes.h"
#include "RunningProducts.h"
#include "Sandbox.h"
#include "ScriptedUi.h"

namespace velmora {
namespace {

class RunningProductsTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // A program named like the product's, which keeps running until it is ended. The name is this
    // process's own: a "yes" ends every program of that name, also those of tests run beside it.
    name_ = "VlzH" + std::to_string(getpid());
    program_ = dir_ + name_;
    // The copy gives the running process the product's program name, so it is matched by name.
    std::filesystem::copy_file("/bin/sleep", program_);
    started_ = StartProgram(program_, "\"" + program_ + "\" 60");
    ASSERT_TRUE(started_) << started_.ErrorText();

    TProductInfo main;
    // The shortcut names carry ".exe" while the running file has none; the tests show the match
    // still happens. The help program is never started, so it is never named in the question.
    main.desktopShortcuts = {{.title = "电子 税务局", .exe = name_ + ".exe"},
                             {.title = "帮助", .exe = "VlzHelp" + std::to_string(getpid()) + ".exe"}};
    main.programShortcuts = {{.title = "电子 税务局", .exe = name_ + ".exe"}};
    config_.products.push_back(main);
  }
  void TearDown() override {
    EndProcess(started_.pid);
    WaitForProcess(started_.pid, std::chrono::seconds(5));
  }
  bool Running() {
    // A zero timeout only polls: TimedOut means the process is still alive.
    return WaitForProcess(started_.pid, std::chrono::milliseconds(0)) == WaitResult::TimedOut;
  }

  std::string name_;
  std::string program_;
  StartOutcome started_;
  TSysConfig config_{"/nowhere/"};
  testing::ScriptedPrompts prompt_;
};

TEST_F(RunningProductsTest, NoLeavesTheProgramsRunningAndStopsTheInstall) {
  prompt_.answers = {false};
  EXPECT_FALSE(CheckRunningProducts(config_, prompt_));
  ASSERT_EQ(prompt_.asked.size(), 1u);
  // Only the title of the shortcut whose program runs appears in the question, quoted, with one
  // question for all matches.
  EXPECT_EQ(prompt_.asked[0].text, "您已经运行了\"电子 税务局\"，是否希望直接退出并进行安装？\r\n");
  EXPECT_EQ(prompt_.asked[0].caption, "安装");
  EXPECT_TRUE(Running());
}

TEST_F(RunningProductsTest, YesEndsThePrograms) {
  prompt_.answers = {true};
  EXPECT_TRUE(CheckRunningProducts(config_, prompt_));
  EXPECT_FALSE(Running());
  prompt_.asked.clear();
  // With nothing left running, the call returns true without asking.
  EXPECT_TRUE(CheckRunningProducts(config_, prompt_));  // nothing runs: nothing is asked
  EXPECT_TRUE(prompt_.asked.empty());
}

TEST_F(RunningProductsTest, YesAlsoEndsProgramsNamedOnlyInStartEntries) {
  const std::string keeperName = "VlzK" + std::to_string(getpid());
  const std::string keeper = dir_ + keeperName;
  std::filesystem::copy_file("/bin/sleep", keeper);
  StartOutcome started = StartProgram(keeper, "\"" + keeper + "\" 60");
  ASSERT_TRUE(started) << started.ErrorText();
  // The start entry has no title, so the question still names only the shortcut, yet yes ends this
  // program too.
  config_.startups.push_back({.exe = keeperName + ".exe", .whenExec = "weAfterExitSetup"});
  prompt_.answers = {true};
  EXPECT_TRUE(CheckRunningProducts(config_, prompt_));
  ASSERT_EQ(prompt_.asked.size(), 1u);  // asked about the shortcut's title only
  EXPECT_EQ(prompt_.asked[0].text, "您已经运行了\"电子 税务局\"，是否希望直接退出并进行安装？\r\n");
  EXPECT_FALSE(Running());
  EXPECT_EQ(WaitForProcess(started.pid, std::chrono::milliseconds(0)), WaitResult::Ended);
  EndProcess(started.pid);
}

}  // namespace
}  // namespace velmora
