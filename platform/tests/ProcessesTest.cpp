#include "Processes.h"

#include "NamedMutex.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "Registry.h"
#include "Sandbox.h"
#include "Text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::ProbePath;
using velmora::testing::WaitForFile;

namespace {

using Args = std::vector<std::string>;

class Processes : public velmora::testing::SandboxTest {
protected:
  // Ends what a failed test left running (only processes not yet seen to end, so that no id
  // that may have been given to another process since is signalled).
  void TearDown() override {
    for (ProcessId pid : started_) {
      EndProcess(pid);
      WaitForProcess(pid, 10s);
    }
    unsetenv("VELMORA_PROBE_REPORT");
  }

  void ExpectEnded(ProcessId pid, std::chrono::milliseconds timeout = 20s) {
    EXPECT_EQ(WaitForProcess(pid, timeout), WaitResult::Ended);
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
  }

  // A copy of the helper program at `path` (folders created).
  std::string Probe(const std::string& path) {
    ForceDirectories(ExtractFilePath(path));
    std::filesystem::copy_file(ProbePath(), path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  ProcessId Start(const std::string& program, const std::string& commandLine) {
    StartOutcome s = StartProgram(program, commandLine, ShowMode::Hidden);
    EXPECT_TRUE(s) << program << ": " << s.ErrorText();
    if (s) started_.push_back(s.pid);
    return s.pid;
  }

  // Starts a program that reports into a file, waits for it and returns the report's lines.
  std::vector<std::string> RunAndReport(const std::function<StartOutcome()>& start) {
    std::string report = dir_ + "report-" + std::to_string(++reports_);
    setenv("VELMORA_PROBE_REPORT", report.c_str(), 1);
    StartOutcome s = start();
    unsetenv("VELMORA_PROBE_REPORT");
    EXPECT_TRUE(s) << s.ErrorText();
    if (!s) return {};
    EXPECT_EQ(WaitForProcess(s.pid, 20s), WaitResult::Ended);
    EXPECT_TRUE(WaitForFile(report));
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(report));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static Args Only(const std::vector<std::string>& lines, const std::string& prefix) {
    Args out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }

  std::vector<ProcessId> started_;
  int reports_ = 0;
};

}  // namespace

TEST(CommandLine, SplitsByTheRulesOfTheCRunTime) {
  struct Case {
    const char* text;
    Args args;
  } cases[] = {
      // The table of Microsoft's "Parsing C++ command-line arguments".
      {R"("abc" d e)", {"abc", "d", "e"}},
      {R"(a\\b d"e f"g h)", {R"(a\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {R"(ab" c d)"}},
      // Blanks, tabs, empty arguments.
      {"", {}},
      {" \t ", {}},
      {"  one\ttwo   three  ", {"one", "two", "three"}},
      {R"("" x "")", {"", "x", ""}},
      // Folders with a trailing backslash, quoted and not.
      {R"("C:\Program Files\Velmora\\" next)", {R"(C:\Program Files\Velmora\)", "next"}},
      {R"("C:\Program Files\Velmora\" next)", {R"(C:\Program Files\Velmora" next)"}},
      {R"(C:\Velmora\ next)", {R"(C:\Velmora\)", "next"}},
      {R"(trailing\\)", {R"(trailing\\)"}},
      // Embedded and escaped quotes.
      {R"(say\"hi\")", {R"(say"hi")"}},
      {R"("a \"quoted\" word")", {R"(a "quoted" word)"}},
      {R"(key="some value";x=1)", {"key=some value;x=1"}},
      {R"("unclosed quote runs to the end)", {"unclosed quote runs to the end"}},
      {"中文 \"带 空格\"", {"中文", "带 空格"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitCommandLine(c.text), c.args);
  }
}

TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
  const Args cases[] = {
      {},
      {""},
      {"runmode=zqb"},
      {"two words", "", "tab\there"},
      {R"(C:\Program Files\Velmora\)", R"(trailing\\)"},
      {R"(say"hi")", R"(a\"b)", R"(\\")", R"("")"},
      {"中文", "带 空格"},
  };
  for (const Args& args : cases) {
    const std::string text = JoinCommandLine(args);
    SCOPED_TRACE(text);
    EXPECT_EQ(SplitCommandLine(text), args);
  }
}

TEST(CommandLine, TheProgramPathIsTakenOffFirst) {
  struct Case {
    const char* program;
    const char* commandLine;
    Args args;
  } cases[] = {
      // As the installer writes it: the path unquoted, a blank, the entry's command line.
      {"/opt/my app/Wardkeeper", "/opt/my app/Wardkeeper -install", {"-install"}},
      {"/opt/my app/Wardkeeper",
       R"(/opt/my app/Wardkeeper "/opt/my app/" x\"y)",
       {"/opt/my app/", R"(x"y)"}},
      {"/opt/my app/Keyscribe", "/opt/my app/Keyscribe ", {}},
      {"/opt/my app/Keyscribe", "/opt/my app/Keyscribe", {}},
      {"/Opt/App/Client", "/opt/app/client a", {"a"}},
      // Quoted path.
      {"/opt/my app/x", R"("/opt/my app/x" a "b c")", {"a", "b c"}},
      {"/opt/x", R"("/opt/x"glued)", {"glued"}},
      // A command line that begins otherwise: its first word is the program's.
      {"/opt/x", "launcher a b", {"a", "b"}},
      {"/opt/x", "/opt/xy a", {"a"}},
      {"/opt/x", "", {}},
      {"", "  prog   a", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(CommandLineArguments(c.program, c.commandLine), c.args);
  }
}

TEST(ProgramNames, MatchWithoutFolderExeOrCase) {
  EXPECT_EQ(ProgramBaseName("D:\\App\\Hostela.EXE"), "Hostela");
  EXPECT_EQ(ProgramBaseName("/opt/app/Hostela"), "Hostela");
  EXPECT_EQ(ProgramBaseName("Keyscribe.exe"), "Keyscribe");
  EXPECT_EQ(ProgramBaseName("7z.so"), "7z.so");
  EXPECT_EQ(ProgramBaseName(".exe"), "");
}

TEST_F(Processes, AProgramStartsInItsFolderWithItsArgumentsAndNothingElseOfOurs) {
  std::string program = Probe(dir_ + "my programs/Ward keeper");
  // Things a child must not inherit: a descriptor opened without close-on-exec, a mutex, the
  // registry store's connection.
  int leaky = open((dir_ + "leaky").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(leaky, 3);
  NamedMutex mutex = NamedMutex::Create("held by the parent");
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("open", "1");

  auto lines = RunAndReport([&] {
    return StartProgram(program, program + R"( -install "/opt/my app/" x\"y "trailing\\")",
                        ShowMode::Normal);
  });
  close(leaky);
  EXPECT_EQ(Only(lines, "cwd="), Args{dir_ + "my programs"});
  EXPECT_EQ(Only(lines, "arg="), (Args{"-install", "/opt/my app/", R"(x"y)", R"(trailing\)"}));
  EXPECT_EQ(Only(lines, "fd="), (Args{"0", "1", "2"}));
}

TEST_F(Processes, ARelativeProgramIsTakenFromTheCurrentFolder) {
  Probe(dir_ + "rel/bin/probe");
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_ + "rel");
  auto lines = RunAndReport([&] { return StartProgram("bin/probe", "bin/probe a"); });
  std::filesystem::current_path(cwd);
  EXPECT_EQ(Only(lines, "cwd="), Args{dir_ + "rel/bin"});
  EXPECT_EQ(Only(lines, "arg="), Args{"a"});
}

TEST_F(Processes, StartingWhatCannotRunFails) {
  StartOutcome missing = StartProgram(dir_ + "missing", dir_ + "missing a");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.ErrorText(), "No such file or directory");
  EXPECT_EQ(StartProgram("", " a").error, ENOENT);  // a start entry whose program was not found

  WriteFileBytes(dir_ + "plain.txt", "not a program");
  chmod((dir_ + "plain.txt").c_str(), 0644);
  StartOutcome plain = StartProgram(dir_ + "plain.txt", "");
  EXPECT_FALSE(plain);
  EXPECT_EQ(plain.error, EACCES);
}

TEST_F(Processes, RunningProgramsAreFoundByFileNameWithoutRegardToCase) {
  std::string name = "VelProbe" + std::to_string(getpid());
  std::string program = Probe(dir_ + "app/" + name);
  EXPECT_FALSE(FindProcess(name));

  ProcessId a = Start(program, program + " sleep 60000");
  ProcessId b = Start(program, program + " sleep 60000");
  auto expected = std::vector<ProcessId>{std::min(a, b), std::max(a, b)};
  for (const std::string& query :
       {name, "C:\\Velmora\\" + UpperAscii(name) + ".EXE", "/x/" + name + ".exe"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(FindProcessIds(query), expected);
    EXPECT_EQ(FindProcess(query), expected.front());
  }
  EXPECT_TRUE(FindProcessIds(name + "x").empty());
  EXPECT_TRUE(FindProcessIds("").empty());

  // The snapshot lists this test program too, by its file name.
  auto snapshot = ProcessSnapshot();
  auto self = std::find_if(snapshot.begin(), snapshot.end(),
                           [](const ProcessEntry& e) { return e.pid == getpid(); });
  ASSERT_NE(self, snapshot.end());
  EXPECT_EQ(self->exeFile, "platform_tests");

  EXPECT_TRUE(EndProcess(a));
  ExpectEnded(a);
  EXPECT_EQ(FindProcessIds(name), std::vector<ProcessId>{b});
  EXPECT_TRUE(EndProcess(b));
  ExpectEnded(b);
  EXPECT_FALSE(FindProcess(name));
}

TEST_F(Processes, AnEndedChildIsNotListedEvenBeforeItIsWaitedFor) {
  std::string name = "VelZombie" + std::to_string(getpid());
  std::string program = Probe(dir_ + name);
  ProcessId pid = Start(program, program + " sleep 0");
  // It ends on its own; nobody has collected it yet.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (FindProcess(name) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(FindProcess(name));
  ExpectEnded(pid);
}

TEST_F(Processes, WaitingWorksForAProcessThatIsNotAChild) {
  // The helper leaves a process behind whose parent is gone: not a child of this program.
  std::string out;
  ASSERT_EQ(velmora::testing::RunProgram(ProbePath(), {"daemon", "60000"}, &out), 0);
  ProcessId pid = std::stoi(out);
  started_.push_back(pid);
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  ASSERT_EQ(errno, ECHILD);

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForProcess(pid, 300ms), WaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);

  EXPECT_TRUE(EndProcess(pid));
  t0 = std::chrono::steady_clock::now();
  ExpectEnded(pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);

  // One that ends by itself is seen to end.
  out.clear();
  ASSERT_EQ(velmora::testing::RunProgram(ProbePath(), {"daemon", "1000"}, &out), 0);
  pid = std::stoi(out);
  EXPECT_EQ(WaitForProcess(pid, 0ms), WaitResult::TimedOut);  // still running
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForProcess(pid, kWaitForever), WaitResult::Ended);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST_F(Processes, AbsentAndInvalidProcesses) {
  ProcessId gone = Start(ProbePath(), "probe sleep 0");
  ExpectEnded(gone);
  EXPECT_EQ(WaitForProcess(gone, 10s), WaitResult::Ended);  // collected: no longer there
  EXPECT_FALSE(EndProcess(gone));
  EXPECT_FALSE(EndProcess(0));   // would be our own process group
  EXPECT_FALSE(EndProcess(-1));  // would be every process we may signal
  EXPECT_EQ(WaitForProcess(0, 1s), WaitResult::Failed);
}

// A process id found earlier is signalled only while it names the process found: one that started
// at another time (the id handed out again) is left alone.
TEST_F(Processes, EndSameProcessEndsOnlyTheProcessThatStartedThen) {
  ProcessId pid = Start(ProbePath(), "probe sleep 60000");
  const auto started = ProcessStartTime(pid);
  ASSERT_TRUE(started);
  EXPECT_EQ(ProcessStartTime(pid), started);  // stable while it runs
  EXPECT_FALSE(EndSameProcess(pid, *started + 1));
  EXPECT_EQ(WaitForProcess(pid, 200ms), WaitResult::TimedOut);
  EXPECT_TRUE(EndSameProcess(pid, *started));
  ExpectEnded(pid);
  EXPECT_FALSE(EndSameProcess(pid, *started));  // gone
  EXPECT_FALSE(ProcessStartTime(pid));
  EXPECT_FALSE(EndSameProcess(0, 0));
  EXPECT_FALSE(EndSameProcess(-1, 0));

  // What ProgramsRunningFrom finds carries the start time to check against.
  ProcessId other = Start(ProbePath(), "probe sleep 60000");
  for (const RunningProgram& p : ProgramsRunningFrom(ExtractFilePath(ProbePath())))
    if (p.pid == other) {
      EXPECT_EQ(p.started, ProcessStartTime(other).value_or(0));
    }
  EXPECT_TRUE(EndProcess(other));
  ExpectEnded(other);
}

TEST_F(Processes, AChildsExitCodeIsKnownOnceItIsSeenToEnd) {
  const std::string script = dir_ + "exits";
  WriteFileBytes(script, "#!/bin/sh\nsleep 0.3\nexit 7\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ProcessId exits = Start(script, script);
  EXPECT_FALSE(ExitCodeOf(exits));  // still running
  ExpectEnded(exits);
  EXPECT_EQ(ExitCodeOf(exits), 7);

  ProcessId killed = Start(ProbePath(), "probe sleep 60000");
  EXPECT_TRUE(EndProcess(killed));
  ExpectEnded(killed);
  EXPECT_FALSE(ExitCodeOf(killed));

  EXPECT_FALSE(ExitCodeOf(getppid()));  // not a child
}

TEST_F(Processes, OpenStartsProgramsAndHandsDocumentsToTheDesktop) {
  // A stand-in for the desktop's opener that records how it was called.
  ForceDirectories(dir_ + "bin");
  WriteFileBytes(dir_ + "bin/xdg-open",
                 "#!/bin/sh\nprintf 'cwd=%s\\n' \"$PWD\" > \"$OPEN_LOG.tmp\"\n"
                 "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\" >> \"$OPEN_LOG.tmp\"; done\n"
                 "mv \"$OPEN_LOG.tmp\" \"$OPEN_LOG\"\n");
  chmod((dir_ + "bin/xdg-open").c_str(), 0755);
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir_ + "bin:" + path).c_str(), 1);
  setenv("OPEN_LOG", (dir_ + "open.log").c_str(), 1);

  WriteFileBytes(dir_ + "使用说明.pdf", "%PDF");
  StartOutcome doc = ShellOpen(dir_ + "使用说明.pdf", "ignored", dir_);
  ASSERT_TRUE(doc) << doc.ErrorText();
  EXPECT_EQ(WaitForProcess(doc.pid, 20s), WaitResult::Ended);
  ASSERT_TRUE(WaitForFile(dir_ + "open.log"));
  EXPECT_EQ(ReadFileBytes(dir_ + "open.log"),
            "cwd=" + ExcludeTrailingPathDelimiter(dir_) + "\narg=" + dir_ + "使用说明.pdf\n");
  // A web address is no file: the desktop's opener gets it as it is.
  std::remove((dir_ + "open.log").c_str());
  StartOutcome web = ShellOpen("HTTPS://example.org/税?a=1", {}, dir_);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(web) << web.ErrorText();
  EXPECT_EQ(WaitForProcess(web.pid, 20s), WaitResult::Ended);
  ASSERT_TRUE(WaitForFile(dir_ + "open.log"));
  EXPECT_EQ(ReadFileBytes(dir_ + "open.log"),
            "cwd=" + ExcludeTrailingPathDelimiter(dir_) + "\narg=HTTPS://example.org/税?a=1\n");

  // A program gets the parameters and the given working folder.
  std::string program = Probe(dir_ + "app/ZephEmergency");
  ForceDirectories(dir_ + "work");
  auto lines = RunAndReport([&] { return ShellOpen(program, R"(a "b c")", dir_ + "work"); });
  EXPECT_EQ(Only(lines, "cwd="), Args{dir_ + "work"});
  EXPECT_EQ(Only(lines, "arg="), (Args{"a", "b c"}));

  // No working folder: the current one.
  lines = RunAndReport([&] { return ShellOpen(program); });
  EXPECT_EQ(Only(lines, "cwd="), Args{std::filesystem::current_path().string()});
  EXPECT_TRUE(Only(lines, "arg=").empty());

  EXPECT_EQ(ShellOpen(dir_ + "missing.pdf").error, ENOENT);
}
