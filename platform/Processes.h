#pragma once
// Processes as the programs see them: a snapshot of running programs by file name, ending and
// waiting for any process, starting a program from a file and a Windows command line, and the
// shell's "open".
//
// Started processes never inherit this program's open files or locks, and begin with default
// signal handling in a session of their own (the system gives them a console of their own).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using ProcessId = int32_t;

struct ProcessEntry {
  ProcessId pid = 0;
  std::string exeFile;  // the file-name part of the program file
};

// The processes running now, in ascending id order; processes that have ended but were not yet
// collected by their parent, and kernel threads, are not listed.
std::vector<ProcessEntry> ProcessSnapshot();

// The name by which the system's program names match programs here: the file-name part of
// `fileName` (either separator), without a final ".exe" (any case). "D:\App\Hostela.EXE" and
// "/opt/app/Hostela" both give "Hostela".
std::string ProgramBaseName(std::string_view fileName);

// The first listed process whose program file has the same base name as `fileName`, without
// regard to case; nothing when none runs.
std::optional<ProcessId> FindProcess(std::string_view fileName);
// Every such process, in ascending id order.
std::vector<ProcessId> FindProcessIds(std::string_view fileName);

struct RunningProgram {
  ProcessId pid = 0;
  std::string path;  // the program file's full path
  uint64_t started = 0;  // ProcessStartTime when it was found
};

// When the process started, in the system's own ticks since boot; nothing when it is not there.
// An id the system hands out again gets another start time, so the pair names one process.
std::optional<uint64_t> ProcessStartTime(ProcessId pid);

// Ends the process at once (SIGKILL), only when `pid` still names the process that started at
// `started`; checked and signalled through one handle of that process, so a process that took
// over its id is never hit. False when it is gone, is another process, or may not be ended.
bool EndSameProcess(ProcessId pid, uint64_t started);

// The processes other than this one whose program file lies in `folder` or below it (also when
// that file was removed meanwhile), in ascending id order. Processes of other users are not seen.
std::vector<RunningProgram> ProgramsRunningFrom(const std::string& folder);

// Ends the process at once (SIGKILL). False when there is no such process or it may not be
// ended; ids below 1 are refused.
bool EndProcess(ProcessId pid);

enum class WaitResult { Ended, TimedOut, Failed };
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

// Waits until the process has ended, at most `timeout`. Works for any process, not only for
// children; a process that is not there has ended. A child of this program that ends is
// collected.
WaitResult WaitForProcess(ProcessId pid, std::chrono::milliseconds timeout);

// The exit code of a child this program started, once waiting has seen it end; nothing for any
// other process, a child still running and a child ended by a signal.
std::optional<int> ExitCodeOf(ProcessId pid);

// The window hint of the system; there are no windows to hint here, so it changes nothing.
enum class ShowMode { Hidden, Normal };

struct StartOutcome {
  ProcessId pid = 0;  // non-zero when started
  int error = 0;      // the system's error number when not started
  explicit operator bool() const { return pid != 0; }
  std::string ErrorText() const;
};

// Starts `program` with the arguments of `commandLine`, in the program file's folder. The
// command line is a Windows command line that begins with the program path: written in quotes,
// or unquoted and possibly holding blanks when it is `program` itself (case aside), or else up
// to the first blank. The rest is split into arguments by SplitCommandLine. A relative `program`
// is taken from the current folder.
StartOutcome StartProgram(const std::string& program, std::string_view commandLine,
                          ShowMode show = ShowMode::Normal);

// The shell's "open": a program file (a file this user may execute) is started with the
// arguments of `parameters`; anything else goes to the desktop's opener, `xdg-open`, which gets
// the file alone. `workingFolder` empty: the current folder. A file that does not exist is not
// opened (error ENOENT). A web address (http:, https:, mailto:) goes to `xdg-open` as it is: the
// user's own browser or mail program opens it.
StartOutcome ShellOpen(const std::string& file, std::string_view parameters = {},
                       const std::string& workingFolder = {}, ShowMode show = ShowMode::Normal);

// The arguments of a Windows command-line text, by the rules of the C run-time library:
// arguments are parted by blanks and tabs; double quotes group and are removed, "" inside a
// quoted part is a literal quote; 2n backslashes before a quote give n backslashes and the quote
// acts, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view arguments);

// A command-line text whose SplitCommandLine gives `args` back: each argument in quotes, a quote
// inside escaped and the backslashes before a quote doubled.
std::string JoinCommandLine(const std::vector<std::string>& args);

// What follows the program path at the start of `commandLine` (see StartProgram), split.
std::vector<std::string> CommandLineArguments(std::string_view program,
                                              std::string_view commandLine);

// The calling thread's id as the system numbers threads.
int CurrentThreadId();
// Whether the program runs with the administrator's rights (root).
bool RunsAsAdministrator();

}  // namespace velmora
