#pragma once
// Work handed to the Qt application's thread from any other thread. Qt orders the two threads
// with locks of its own, which the thread sanitizer cannot see; the work and what it leaves pass
// through a lock of ours instead, and Qt's queued call only wakes the application's thread.
#include <functional>

namespace velmora {

// Whether the caller runs on the application's thread.
bool OnQtThread();
// Runs `work` on the application's thread later; returns at once.
void PostToQtThread(std::function<void()> work);
// Runs `work` on the application's thread and returns once it ran, or without running it when
// that thread dropped the call (the application ended first); on that thread itself, at once.
void SendToQtThread(std::function<void()> work);

}  // namespace velmora
