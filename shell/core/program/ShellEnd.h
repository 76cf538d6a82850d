#pragma once
// The end of the shell, whichever way it comes (the loop ended by the session, the main window or
// AppTerminate): bounded, so that no hidden shell stays behind holding the instance mutex.
namespace velmora::shell {

// How long the last guard lets the end take.
inline constexpr unsigned kLastGuardMs = 10000;

// How long the last guard gives its log line before it ends the process all the same.
inline constexpr unsigned kLastLogMs = 1000;

// Starts the last guard, once: unless the process has gone within `timeoutMs`, it logs what still
// runs and ends the process with `exitCode`, waiting at most kLastLogMs for the log line, whatever
// holds the log.
void ArmLastGuard(int exitCode, unsigned timeoutMs = kLastGuardMs);
// From now on a request of the session to end (SIGTERM, ...) arms the last guard at once, so that
// no step of the start or the end can keep the process beyond it.
void GuardTerminationRequests(int exitCode);
// Cancels the shell's HTTP calls and stops its workers and background tasks, within `timeoutMs`
// in all. False (logged) when a call is still running; what it uses then stays.
bool EndShellCore(unsigned timeoutMs);

}  // namespace velmora::shell
