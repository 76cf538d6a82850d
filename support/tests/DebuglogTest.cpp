/*
 * Tests TDebugLog inside a sandbox whose fixture points each log's path source into the test
 * folder. The cases check how the switch file and the arguments set the flag, the line format and
 * ANSI encoding, and that a disabled log writes nothing. They also check that an unwritable log
 * fails gently, that lines from many threads stay whole, and that a copied probe program logs
 * beside its copy.
 */
#include "f_Debuglog.h"

#include "Paths.h"
#include "ProfileFile.h"
#include "Sandbox.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

using namespace velmora;

namespace {

class DebugLog : public velmora::testing::SandboxTest {
protected:
  // The same folder and file name as TDebugLog::SwitchFilePath, taken below the sandbox's drive_.
  std::string SwitchFile() const { return drive_ + "/Velmora/Common/ZephConfig.ini"; }
  std::string LogPath() const { return dir_ + "inst.log"; }
  TDebugLog Make(const std::vector<std::string>& args = {}) {
    // The lambda takes the place of DefaultLogPath, so Write appends to the test folder's
    // inst.log.
    return TDebugLog(args, [this] { return LogPath(); });
  }
  // Copies the probe program into this test's folder, so that its log lands there.
  std::string Probe() {
    std::string copy = dir_ + "app/Instoria";
    ForceDirectories(dir_ + "app");
    std::filesystem::copy_file(velmora::testing::BinDir() + "debuglog_probe", copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
  }
};

// Splits on CRLF only, so a bare LF stays inside a line; bytes after the last CRLF fail the
// expectation, e.g. "a\r\nb" gives {"a"} and a failure.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t pos = 0, end;
  while ((end = bytes.find("\r\n", pos)) != std::string::npos) {
    out.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  EXPECT_EQ(pos, bytes.size()) << "text after the last line end";
  return out;
}

}  // namespace

// Section and key match without regard to case and the value is trimmed, but it must then be
// exactly "1": 2, 01 and true leave the log off, as does the key under another section.
TEST_F(DebugLog, SwitchFileDecidesOnlyForExactlyOne) {
  struct Case {
    const char* contents;  // nullptr: no switch file
    bool enabled;
  } cases[] = {
      {nullptr, false},
      {"[system]\r\ndebugswitch=1\r\n", true},
      {"[SYSTEM]\r\nDebugSwitch = 1 \r\n", true},
      {"[system]\r\ndebugswitch=2\r\n", false},
      {"[system]\r\ndebugswitch=01\r\n", false},
      {"[system]\r\ndebugswitch=true\r\n", false},
      {"[system]\r\nother=1\r\n", false},
      {"[other]\r\ndebugswitch=1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents ? c.contents : "(no file)");
    // Removing the whole folder before each case shows that the constructor recreates Common even
    // when no switch file is written.
    std::filesystem::remove_all(drive_ + "/Velmora");
    if (c.contents) {
      ForceDirectories(drive_ + "/Velmora/Common");
      WriteFileBytes(SwitchFile(), c.contents);
    }
    TDebugLog log = Make();
    EXPECT_EQ(log.Enabled(), c.enabled);
    EXPECT_TRUE(DirectoryExists(drive_ + "/Velmora/Common"));  // made on every start
  }
}

// Only an argument of exactly six characters, a minus followed by debug in any case, counts.
TEST_F(DebugLog, OnlyAMinusSignIntroducesTheSwitch) {
  struct Case {
    std::vector<std::string> args;
    bool enabled;
  } cases[] = {
      {{}, false},          {{"-debug"}, true},  {{"-Debug"}, true},   {{"x", "-DEBUG"}, true},
      {{"/debug"}, false},  {{"--debug"}, false}, {{"-debugx"}, false}, {{"debug"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Make(c.args).Enabled(), c.enabled) << ::testing::PrintToString(c.args);
}

TEST_F(DebugLog, LineIsDateTimeTwoBlanksMessageInAnsi) {
  TDebugLog log = Make({"-debug"});
  log.Write("进入TInstallMgr.Install.");
  log.Write("");
  std::string bytes = ReadFileBytes(LogPath());
  std::vector<std::string> lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(bytes.find(Utf8ToAnsi("进入TInstallMgr.Install.")), std::string::npos);
  // The timestamp must start and end with a non-blank, followed by exactly two blanks; group 1 is
  // the message, which is empty for the second Write.
  std::regex line("^\\S.*\\S:  (.*)$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(AnsiToUtf8(m[1].str()), "进入TInstallMgr.Install.");
  ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
  EXPECT_EQ(m[1].str(), "");
}

TEST_F(DebugLog, DisabledLogTouchesNoFile) {
  TDebugLog log = Make({"/debug"});
  log.Write("nothing");
  EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(DebugLog, UnwritableLogGoesToTheDebuggerOutputAndTheProgramRunsOn) {
  TDebugLog log = Make({"-debug"});
  log.Write("first");
  // Read-only makes the second Write fail; the captured stderr must hold the prefix followed by
  // the exception's message.
  chmod(LogPath().c_str(), 0444);
  ::testing::internal::CaptureStderr();
  log.Write("lost");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[debugWriteToLog]Cannot open file \"" + LogPath() + "\". Permission denied\n");
  chmod(LogPath().c_str(), 0644);
  log.Write("again");
  std::vector<std::string> lines = Lines(ReadFileBytes(LogPath()));
  // The failed line is lost, not retried, and writing works again once the file is writable.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(":  again"));
}

TEST_F(DebugLog, ThreadsNeverInterleaveLines) {
  TDebugLog log = Make({"-debug"});
  constexpr int kThreads = 8, kLines = 1000;
  // The long padding makes any interleaved write break the pattern below.
  const std::string padding(120, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        log.Write("T" + std::to_string(t) + " L" + std::to_string(i) + " " + padding);
    });
  for (auto& th : threads) th.join();

  std::set<std::string> seen;
  std::regex line("^.*:  (T\\d L\\d+) x{120}$");
  for (const std::string& l : Lines(ReadFileBytes(LogPath()))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    seen.insert(m[1].str());
  }
  // 8 threads × 1000 lines give 8000 distinct T/L pairs, so no line was lost or merged.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(DebugLog, ProgramLogsBesideItselfWhenStartedWithMinusDebug) {
  std::string probe = Probe();
  // /debug leaves the probe's log off, yet the Common folder is still made at its start.
  ASSERT_EQ(velmora::testing::RunProgram(probe, {"/debug", "one"}), 0);
  EXPECT_FALSE(FileExists(dir_ + "app/Instoria.log"));
  EXPECT_TRUE(DirectoryExists(drive_ + "/Velmora/Common"));

  // The expected lines show one line per argument after the switch: <empty> as an empty message
  // and 中文 in ANSI.
  ASSERT_EQ(velmora::testing::RunProgram(probe, {"-Debug", "one", "<empty>", "中文"}), 0);
  std::vector<std::string> lines = Lines(ReadFileBytes(dir_ + "app/Instoria.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(":  one"));
  EXPECT_TRUE(lines[1].ends_with(":  "));
  EXPECT_TRUE(lines[2].ends_with(":  " + Utf8ToAnsi("中文")));
}

TEST_F(DebugLog, SwitchFileEnablesAProgramWithoutArguments) {
  ForceDirectories(ExtractFilePath(SwitchFile()));
  // With hello as its only argument, the probe is enabled by the switch file alone, and its log
  // still lands beside the copy.
  ProfileFile(SwitchFile()).WriteString("system", "debugswitch", "1");
  std::string probe = Probe();
  ASSERT_EQ(velmora::testing::RunProgram(probe, {"hello"}), 0);
  std::vector<std::string> lines = Lines(ReadFileBytes(dir_ + "app/Instoria.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(":  hello"));
}
