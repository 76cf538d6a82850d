/*
 * Turns the three termination signals into a readable pipe end: the handler writes one byte into
 * the pipe that TerminationRequestDescriptor makes once and both functions share.
 */
#include "TerminationRequest.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace velmora {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);  // async-signal-safe
}

}  // namespace

int TerminationRequestDescriptor() {
  static const int fd = [] {
    // Non-blocking, so the handler never stalls when the pipe is full; on failure -1 is kept and
    // no handlers are installed.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    return g_pipe[0];
  }();
  return fd;
}

void WaitForTerminationRequest() {
  pollfd request{TerminationRequestDescriptor(), POLLIN, 0};
  if (request.fd < 0) return;
  // Waits only for readability and reads nothing, so the byte stays for the event loop; an
  // interrupted poll just polls again.
  while (poll(&request, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace velmora
