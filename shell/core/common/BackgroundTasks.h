#pragma once
// Work on threads that nobody waits for while the shell runs (the tool archive's refresh). They
// are counted, so that the end can wait for them a bounded time and name those still running.
#include <functional>
#include <string>
#include <vector>

namespace velmora::shell {

// How long a process that ends by exit() waits for them (their HTTP calls cancelled first).
inline constexpr unsigned kBackgroundEndWaitMs = 3000;

// Runs `body` on a thread of its own; `name` stands for it in the end's log. What `body` throws
// is its own business: it is dropped.
void RunInBackground(std::string name, std::function<void()> body);
// Waits at most `timeoutMs` for those running; the names of those still running then.
std::vector<std::string> WaitForBackgroundTasks(unsigned timeoutMs);
std::vector<std::string> RunningBackgroundTasks();

}  // namespace velmora::shell
