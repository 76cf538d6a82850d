// velmsg: window messages to the user's running programs from the command line.
//
//   velmsg list
//   velmsg send      TARGET MESSAGE [WPARAM [LPARAM]]
//   velmsg post      TARGET MESSAGE [WPARAM [LPARAM]]
//   velmsg broadcast MESSAGE [WPARAM [LPARAM]]
//   velmsg copydata  TARGET [TEXT]
//   velmsg register  NAME
//
// Exit codes: 0 done, 1 not done (no such window, no answer), 2 invalid command line.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowMessages.h"

using namespace velmora;

namespace {

// main returns these codes for each outcome, including those of thrown Failures.
constexpr int kDone = 0, kNotDone = 1, kBadInput = 2;

const char* const kUsage =
    "velmsg: sends window messages to the user's running Velmora programs.\n"
    "\n"
    "  velmsg list                                       top-level windows: process, window, class, title\n"
    "  velmsg send      TARGET MESSAGE [WPARAM [LPARAM]]  prints the answer\n"
    "  velmsg post      TARGET MESSAGE [WPARAM [LPARAM]]\n"
    "  velmsg broadcast MESSAGE [WPARAM [LPARAM]]         prints how many windows it reached\n"
    "  velmsg copydata  TARGET [TEXT]                     WM_COPYDATA of TEXT (standard input when\n"
    "                                                    TEXT is missing or -), prints the answer\n"
    "  velmsg register  NAME                              prints the registered message's number\n"
    "\n"
    "  TARGET   a window number (decimal or 0x hex), or --class NAME and/or --title TEXT: the\n"
    "           first top-level window with that class name and title (any letter case)\n"
    "  MESSAGE  a number (decimal or 0x hex), or the name of a registered message\n"
    "  WPARAM, LPARAM  numbers (default 0); \"self\" stands for velmsg's own window\n"
    "\n"
    "  --timeout MS    how long send and copydata wait for the answer (default 30000)\n"
    "  --dwdata N      copydata: the record's dwData (default 0)\n"
    "  --listen MSG    after sending, wait for message MSG to velmsg's own window and print\n"
    "                  \"MSG WPARAM LPARAM\" (with --wait MS, default 5000)\n"
    "\n"
    "Exit codes: 0 done, 1 not done (no such window, no answer), 2 invalid command line.\n";

// Any step may throw a Failure. main prints its message to standard error and returns its code.
struct Failure {
  int code;
  std::string message;
};

[[noreturn]] void BadInput(const std::string& detail) {
  throw Failure{kBadInput, "velmsg: " + detail + "\nType \"velmsg --help\" for usage."};
}

// Base 0 reads "0x401" as hex and "1025" as decimal. The whole text must be used, so "12x" is
// refused.
std::optional<unsigned long long> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const auto value = std::stoull(text, &used, 0);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

struct Options {
  std::vector<std::string> words;
  std::optional<std::string> className, title;
  unsigned timeoutMs = kCrossProcessSendTimeoutMs;
  std::uintptr_t dwData = 0;
  std::optional<std::string> listen;
  unsigned waitMs = 5000;
};

// Options may appear anywhere on the line; every other word goes, in order, into words, the
// command first.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // This reads the option's value and advances past it. An option at the very end is refused.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) BadInput(arg + " needs a value");
      return argv[++i];
    };
    auto count = [&](const std::string& text) -> unsigned {
      auto n = Number(text);
      // Durations are limited to 0x7FFFFFFF milliseconds.
      if (!n || *n > 0x7FFFFFFF) BadInput(arg + " needs a number of milliseconds");
      return static_cast<unsigned>(*n);
    };
    if (arg == "--class") o.className = value();
    else if (arg == "--title") o.title = value();
    else if (arg == "--timeout") o.timeoutMs = count(value());
    else if (arg == "--wait") o.waitMs = count(value());
    else if (arg == "--listen") o.listen = value();
    else if (arg == "--dwdata") {
      auto n = Number(value());
      if (!n) BadInput("--dwdata needs a number");
      o.dwData = static_cast<std::uintptr_t>(*n);
    } else if (arg.size() > 2 && arg.rfind("--", 0) == 0 && arg != "--help") {
      BadInput("unknown option " + arg);
    } else {
      o.words.push_back(arg);
    }
  }
  return o;
}

// A word that parses as a number is always taken as a number. Only other words are registered as
// message names, so "1025" never names a registered message.
UINT Message(const std::string& text) {
  if (auto n = Number(text)) {
    if (*n > 0xFFFFFFFF) BadInput("message number " + text + " is too large");
    return static_cast<UINT>(*n);
  }
  const UINT registered = RegisterWindowMessage(text);
  if (registered == 0) throw Failure{kNotDone, "velmsg: cannot register the message \"" + text + "\""};
  return registered;
}

// velmsg's own window, made when a parameter names it or an answer is awaited.
struct Self {
  HWND window = 0;
  std::optional<UINT> awaited;
  std::optional<std::string> heard;

  HWND Window() {
    if (!window)
      window = CreateWindow("velmsg", "velmsg", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (awaited && msg == *awaited && !heard) {
          heard = std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l);
          PostQuitMessage(0);
        }
        return 0;
      });
    return window;
  }
};

// A missing word gives 0, and "self" creates and gives velmsg's window. "-1" gives the two's
// complement 0xFFFFFFFFFFFFFFFF.
std::uint64_t Param(const std::vector<std::string>& words, std::size_t index, Self& self) {
  if (index >= words.size()) return 0;
  if (words[index] == "self") return self.Window();
  // Negative numbers are fine for an LPARAM.
  if (!words[index].empty() && words[index][0] == '-') {
    // If the rest is not a number, the word falls through and is refused below.
    if (auto n = Number(words[index].substr(1))) return static_cast<std::uint64_t>(-static_cast<long long>(*n));
  }
  auto n = Number(words[index]);
  if (!n) BadInput("\"" + words[index] + "\" is not a number");
  return *n;
}

// The target window: given by number, or found by class and title. Consumes its word.
HWND Target(Options& o, std::size_t* next) {
  // When --class or --title is given, the window is found by them and no word is consumed, so next
  // stays at 1. Otherwise words[1] is the handle and next becomes 2.
  if (o.className || o.title) {
    const HWND window = FindWindow(o.className.value_or(""), o.title.value_or(""));
    if (!window) throw Failure{kNotDone, "velmsg: no window of class \"" + o.className.value_or("") +
                                             "\" and title \"" + o.title.value_or("") + "\""};
    return window;
  }
  if (o.words.size() < 2) BadInput("a window is needed");
  auto n = Number(o.words[1]);
  if (!n) BadInput("\"" + o.words[1] + "\" is not a window number");
  *next = 2;
  return *n;
}

// used counts the words already taken, and most is how many optional words may follow.
void CheckArity(const Options& o, std::size_t used, std::size_t most) {
  if (o.words.size() > used + most) BadInput("too many arguments");
}

// Waits for the --listen message; prints it.
int AwaitAnswer(const Options& o, Self& self, int code) {
  // Nothing is awaited without --listen, or after a step that did not succeed.
  if (!o.listen || code != kDone) return code;
  const auto start = std::chrono::steady_clock::now();
  // The window's messages are pumped every millisecond until the message is heard or waitMs runs
  // out.
  while (!self.heard && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(o.waitMs)) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!self.heard) throw Failure{kNotDone, "velmsg: no message " + *o.listen + " arrived"};
  std::cout << *self.heard << "\n";
  return kDone;
}

std::string ReadStandardInput() {
  // This reads all of standard input as bytes, up to end of file.
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

int Run(Options& o) {
  if (o.words.empty() || o.words[0] == "--help" || o.words[0] == "-h" || o.words[0] == "/?") {
    std::cout << kUsage;
    // A bare velmsg prints the usage but exits 2; an explicit help request exits 0.
    return o.words.empty() ? kBadInput : kDone;
  }
  const std::string& command = o.words[0];
  Self self;
  // The listened-for message is resolved and the window is made before anything is sent, so a
  // reply that comes during a send is still caught.
  if (o.listen) {
    self.awaited = Message(*o.listen);
    self.Window();
  }
  if (command == "list") {
    CheckArity(o, 1, 0);
    for (const auto& w : EnumTopLevelWindows()) {
      char handle[32];
      std::snprintf(handle, sizeof handle, "0x%llx", static_cast<unsigned long long>(w.handle));
      std::cout << w.processId << "\t" << handle << "\t" << w.className << "\t" << w.title << "\n";
    }
    return kDone;
  }
  if (command == "register") {
    // For a numeric NAME, the number itself is printed and nothing is registered.
    if (o.words.size() != 2) BadInput("register needs one name");
    std::cout << Message(o.words[1]) << "\n";
    return kDone;
  }
  if (command == "broadcast") {
    if (o.words.size() < 2) BadInput("broadcast needs a message");
    CheckArity(o, 2, 2);
    const UINT msg = Message(o.words[1]);
    const auto w = Param(o.words, 2, self), l = Param(o.words, 3, self);
    std::cout << BroadcastMessage(msg, w, static_cast<LPARAM>(l), false) << "\n";
    return AwaitAnswer(o, self, kDone);
  }
  if (command == "send" || command == "post") {
    std::size_t next = 1;
    const HWND window = Target(o, &next);
    if (o.words.size() <= next) BadInput(command + " needs a message");
    // For "send 0x1 1 2 3 4", next is 2, so used is 3 and at most 5 words are allowed. Six words
    // are too many.
    CheckArity(o, next + 1, 2);
    const UINT msg = Message(o.words[next]);
    const auto w = Param(o.words, next + 1, self), l = Param(o.words, next + 2, self);
    if (command == "post") {
      // Post does not wait for the target, so no answer is printed. Only a failure to queue the
      // message ends with exit 1.
      if (!PostMessage(window, msg, w, static_cast<LPARAM>(l)))
        throw Failure{kNotDone, "velmsg: " + LastMessageError()};
      return AwaitAnswer(o, self, kDone);
    }
    LRESULT answer = 0;
    // A timeout or a missing window makes SendMessageTimeout fail, which ends with exit 1.
    if (!SendMessageTimeout(window, msg, w, static_cast<LPARAM>(l), o.timeoutMs, &answer))
      throw Failure{kNotDone, "velmsg: " + LastMessageError()};
    std::cout << answer << "\n";
    return AwaitAnswer(o, self, kDone);
  }
  if (command == "copydata") {
    std::size_t next = 1;
    const HWND window = Target(o, &next);
    CheckArity(o, next, 1);
    // TEXT is taken from standard input when it is missing or given as "-".
    const std::string text = o.words.size() > next && o.words[next] != "-" ? o.words[next] : ReadStandardInput();
    // Oversized text is refused before any message is sent.
    if (text.size() > kMaxCopyData)
      throw Failure{kNotDone, "velmsg: " + std::to_string(text.size()) + " bytes are over the copy-data limit of " +
                                  std::to_string(kMaxCopyData) + " bytes"};
    COPYDATASTRUCT data{o.dwData, static_cast<std::uint32_t>(text.size()), text.data()};
    LRESULT answer = 0;
    // WM_COPYDATA's wParam names the sender, so velmsg's own window is created here even without
    // --listen.
    if (!SendMessageTimeout(window, WM_COPYDATA, self.Window(), reinterpret_cast<LPARAM>(&data), o.timeoutMs,
                            &answer))
      throw Failure{kNotDone, "velmsg: " + LastMessageError()};
    std::cout << answer << "\n";
    return AwaitAnswer(o, self, kDone);
  }
  // BadInput never returns, so Run needs no return after it.
  BadInput("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = Parse(argc, argv);
    return Run(options);
  } catch (const Failure& failure) {
    std::cerr << failure.message << "\n";
    return failure.code;
  }
}
