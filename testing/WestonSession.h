#pragma once
// weston's headless compositor for a test that shows windows in a Wayland session: started with a
// runtime folder of its own under /tmp (a socket's path has at most 107 bytes, and a test's own
// folder is deeper), with the pixman renderer, no animations and its screenshot protocol on, and asked to end
// (with any client still connected) when the session goes. Tests skip when weston is not installed.
#include <string>
#include <vector>

namespace velmora::testing {

class WestonSession {
public:
  static bool Installed();

  // Starts weston (1024 x 768, one output) and waits at most 10 s for its socket; its log goes
  // to `logFile`. Started() says whether it came up.
  explicit WestonSession(const std::string& logFile);
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;
  ~WestonSession();

  bool Started() const { return socketReady_; }
  // What a program needs in its environment to run on Qt's Wayland platform in this session.
  std::vector<std::string> Environment() const;

private:
  std::string runtime_;  // weston's runtime folder, with a trailing separator
  int pid_ = 0;
  bool socketReady_ = false;
};

// The whole screen of the session that `environment` names as a PNG file at `file`; false when
// weston's screenshot tool failed.
bool TakeWestonScreenshot(const WestonSession& session, const std::string& file);

}  // namespace velmora::testing
