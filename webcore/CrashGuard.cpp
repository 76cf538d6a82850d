/*
 * Keeps the crash times of the last minute, and refuses the reload at the third crash within it.
 */
#include "CrashGuard.h"

namespace loomhost {

bool TCrashGuard::MayReload(TClock::time_point now) {
  while (!FCrashes.empty() && now - FCrashes.front() >= kWindow) FCrashes.pop_front();
  FCrashes.push_back(now);
  return static_cast<int>(FCrashes.size()) < kLimit;
}

}  // namespace loomhost
