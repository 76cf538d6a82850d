#pragma once
// bin/msg_probe serving a window in a process of its own, for tests of window messages between
// processes. Header-only: only tests that link the window library include it.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "ProbeProcess.h"
#include "Sandbox.h"
#include "WindowMessages.h"

namespace velmora::testing {

// What the probe answers to WM_COPYDATA: the FNV-1a hash of the bytes, cut to a positive number.
inline LRESULT ProbeHash(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return static_cast<LRESULT>(hash & 0x7FFFFFFFFFFFFFFFull);
}

// A msg_probe serving a window of CLASS and TITLE; its printed lines are read from a file.
class MessageProbe {
public:
  MessageProbe(const std::string& dir, const std::string& className, const std::string& title)
      : out_(dir + className + ".out") {
    pid_ = SpawnProbe({"serve", className, title}, BinDir() + "msg_probe", out_);
    const std::string ready = WaitForLine("ready ");
    window_ = ready.empty() ? 0 : std::stoull(ready.substr(6));
  }
  ~MessageProbe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitExitCode(pid_);
    }
  }
  HWND Window() const { return window_; }
  pid_t Pid() const { return pid_; }
  void Kill() {
    kill(pid_, SIGKILL);
    WaitExitCode(pid_);
    pid_ = -1;
  }
  int Stop() {
    PostMessage(window_, WM_USER + 2, 0, 0);
    const int code = WaitExitCode(pid_);
    pid_ = -1;
    return code;
  }
  // The first printed line that starts with `prefix`; "" after a few seconds without one.
  std::string WaitForLine(const std::string& prefix) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;) {
      std::ifstream in(out_);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      // Whole lines only: the last one may still be on its way.
      for (std::size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
        if (text.compare(pos, prefix.size(), prefix) == 0) return text.substr(pos, nl - pos);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

private:
  std::string out_;
  pid_t pid_ = -1;
  HWND window_ = 0;
};

}  // namespace velmora::testing
