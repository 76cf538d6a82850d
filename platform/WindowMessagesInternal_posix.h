#pragma once
// What the process's window table and its socket side ask of each other.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MessageWire.h"
#include "WindowMessages.h"

namespace velmora::msgimpl {

using Clock = std::chrono::steady_clock;
using Completion = std::function<void(wire::Status, LRESULT)>;

// --- the window table, for messages that arrived through the socket -------------------------

// Queues a message sent from another process to the owner of `window`; `complete` runs once,
// on the owner's thread after the procedure, or at once when there is no such window or owner.
void SendFromOtherProcess(wire::Send&& send, Completion complete);
bool PostFromOtherProcess(const wire::Post& post);
// Posts to this process's top-level windows; the number reached.
int BroadcastHere(UINT msg, WPARAM wParam, LPARAM lParam, bool fromOtherProcess);
std::vector<WindowInfo> TopLevelWindowsHere();

// Serves messages sent to the calling thread's windows until `done` answers true or the
// deadline passes (false then). `extraFd`, when not -1, is watched as well and `onExtra` called
// when it is readable.
bool WaitServingSent(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                     int extraFd = -1, const std::function<void()>& onExtra = {});

// --- the socket side ----------------------------------------------------------------------------

// The process's own socket is listening in the current runtime folder.
void EnsureMessageServer();
// A send to a window of process `pid`; nothing with `error` set when it did not arrive or
// answer in time.
std::optional<LRESULT> RemoteSend(int pid, wire::Send&& send, Clock::time_point deadline,
                                  std::string* error);
bool RemotePost(int pid, const wire::Post& post, std::string* error);
// Each other process of the user: the number of its windows a broadcast reached.
int RemoteBroadcast(UINT msg, WPARAM wParam, LPARAM lParam);
std::vector<WindowInfo> RemoteTopLevelWindows();

void LogMessageProblem(const std::string& text);

}  // namespace velmora::msgimpl
