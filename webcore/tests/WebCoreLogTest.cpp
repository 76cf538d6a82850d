/*
 * Tests TWebCoreLog against a clock the fixture sets. Lines written from several threads must each
 * come out whole, stamped with time and thread. Each day gets its own file. Each write must remove
 * that product's files 14 or more days old and leave other files alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "Paths.h"
#include "Sandbox.h"
#include "WebCoreLog.h"

using namespace loomhost;

namespace {

class WebCoreLogTest : public velmora::testing::SandboxTest {
protected:
  velmora::LocalDateTime now_{2026, 3, 20, 9, 5, 7, 42};
  void SetUp() override {
    SandboxTest::SetUp();
    // The clock reads now_ on each call, so a test moves the log to another day by assigning to
    // now_.
    log_.emplace(dir_ + "Log/", [this] { return now_; });
  }
  std::optional<TWebCoreLog> log_;

  std::vector<std::string> Lines(const velmora::LocalDateTime& day) {
    std::ifstream in(log_->FileOf(day));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(WebCoreLogTest, LinesFromManyThreadsStayWholeWithTimeAndThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) log_->Write("线程 " + std::to_string(t) + "\r\nline " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  const auto lines = Lines(now_);
  ASSERT_EQ(lines.size(), 800u);
  // 4 threads × 200 writes give 800 lines. The CR LF inside each message shows up as two spaces,
  // so no write splits over two lines, and 42 ms prints as .042.
  const std::regex shape(R"(2026-03-20 09:05:07\.042 \[\d+\] 线程 [0-3]  line \d+)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(log_->FileOf(now_), dir_ + "Log/Loomhost_2026-03-20.log");
}

TEST_F(WebCoreLogTest, KeepsFourteenDays) {
  velmora::ForceDirectories(dir_ + "Log");
  for (const char* name : {"Loomhost_2026-03-07.log", "Loomhost_2026-03-06.log",
                           "Loomhost_2025-12-31.log", "Other_2020-01-01.log"})
    velmora::WriteFileBytes(dir_ + "Log/" + name, "old\n");
  log_->Write("today");
  EXPECT_TRUE(velmora::FileExists(dir_ + "Log/Loomhost_2026-03-07.log"));  // 13 days back
  // 20 − 6 = 14 days back: the first day past the fourteen that are kept.
  EXPECT_FALSE(velmora::FileExists(dir_ + "Log/Loomhost_2026-03-06.log"));
  EXPECT_FALSE(velmora::FileExists(dir_ + "Log/Loomhost_2025-12-31.log"));
  EXPECT_TRUE(velmora::FileExists(dir_ + "Log/Other_2020-01-01.log"));
  // A day later, in the same process, the next write clears again.
  now_.day = 21;
  log_->Write("tomorrow");
  // From the 21st, the 7th is 14 days back and goes, and the 21st's file holds only its own line.
  EXPECT_FALSE(velmora::FileExists(dir_ + "Log/Loomhost_2026-03-07.log"));
  EXPECT_EQ(Lines(now_).size(), 1u);
}

}  // namespace
