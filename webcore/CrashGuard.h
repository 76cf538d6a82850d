#pragma once
// Whether a page whose renderer ended may be loaded again by itself: not a third time within a
// minute, so a page that brings its renderer down on every load is not reloaded in a loop.
#include <chrono>
#include <deque>

namespace loomhost {

class TCrashGuard {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Notes a crash at `now`; true when the page may be reloaded without the user.
  bool MayReload(TClock::time_point now);

private:
  std::deque<TClock::time_point> FCrashes;
};

}  // namespace loomhost
