// Round trips of SendMessage to a window of another thread and of another process, against a
// plain pipe ping-pong between the same two ends (the floor any wake-up of another party costs),
// and against the same ping-pong between two event loops: each end waits in poll() before it
// reads, as a message loop must, since it waits on several sources at once (its queue, its
// sockets, the toolkit's events) and cannot block in one read.
//
//   bench_messages [ROUND_TRIPS]      default 20000; prints microseconds per round trip and ratios
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "WindowMessages.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kEcho = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;

LRESULT Echo(HWND, UINT msg, WPARAM w, LPARAM) {
  if (msg == kStop) PostQuitMessage(0);
  return static_cast<LRESULT>(w) + 1;
}

double MicrosPer(Clock::duration d, int n) {
  return std::chrono::duration<double, std::micro>(d).count() / n;
}

// One end echoes every 8 bytes it reads on `in` back on `out` until the pipe closes.
void PipeEcho(int in, int out) {
  std::uint64_t v;
  while (read(in, &v, sizeof v) == sizeof v) {
    ++v;
    if (write(out, &v, sizeof v) != sizeof v) break;
  }
}

// Waits as an event loop does, in poll(), until `fd` has something to read.
bool AwaitReadable(int fd, bool asLoop) {
  if (!asLoop) return true;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, -1) == 1;
}

// The same echo, each read after poll().
void LoopPipeEcho(int in, int out) {
  std::uint64_t v;
  while (AwaitReadable(in, true) && read(in, &v, sizeof v) == sizeof v) {
    ++v;
    if (write(out, &v, sizeof v) != sizeof v) break;
  }
}

// An echo in a child process, reached through a pipe each way.
struct EchoProcess {
  pid_t pid;
  int toPeer, fromPeer;
};

std::optional<EchoProcess> ForkEcho(void (*echo)(int in, int out)) {
  int there[2], back[2];
  if (pipe(there) != 0 || pipe(back) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(there[1]);
    echo(there[0], back[1]);
    _exit(0);
  }
  close(there[0]);
  close(back[1]);
  return EchoProcess{pid, there[1], back[0]};
}

Clock::duration PipePingPong(int toPeer, int fromPeer, int n, bool asLoop = false) {
  const auto start = Clock::now();
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(n); ++i) {
    std::uint64_t v = i;
    if (write(toPeer, &v, sizeof v) != sizeof v || !AwaitReadable(fromPeer, asLoop) ||
        read(fromPeer, &v, sizeof v) != sizeof v || v != i + 1) {
      std::fprintf(stderr, "pipe echo failed\n");
      std::exit(1);
    }
  }
  return Clock::now() - start;
}

Clock::duration SendRoundTrips(HWND window, int n) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    if (SendMessage(window, kEcho, static_cast<WPARAM>(i), 0) != i + 1) {
      std::fprintf(stderr, "send failed: %s\n", LastMessageError().c_str());
      std::exit(1);
    }
  return Clock::now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;

  // Other processes first, while this one has no threads to lose in a fork.
  int handle[2];
  if (pipe(handle) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    const HWND window = CreateWindow("BenchEcho", "", Echo);
    if (write(handle[1], &window, sizeof window) != sizeof window) _exit(1);
    _exit(RunMessageLoop());
  }
  HWND remote = 0;
  if (read(handle[0], &remote, sizeof remote) != sizeof remote) return 1;

  const auto echo = ForkEcho(PipeEcho);
  const auto loopEcho = ForkEcho(LoopPipeEcho);
  if (!echo || !loopEcho) return 1;
  SendRoundTrips(remote, n / 10);  // warm up the connection
  const auto processSend = SendRoundTrips(remote, n);
  const auto processPipe = PipePingPong(echo->toPeer, echo->fromPeer, n);
  const auto processLoopPipe = PipePingPong(loopEcho->toPeer, loopEcho->fromPeer, n, true);
  PostMessage(remote, kStop, 0, 0);
  close(echo->toPeer);
  close(loopEcho->toPeer);
  waitpid(server, nullptr, 0);
  waitpid(echo->pid, nullptr, 0);
  waitpid(loopEcho->pid, nullptr, 0);

  // Another thread of this process: the worker sends to a window the main thread serves.
  const HWND local = CreateWindow("BenchEcho", "", Echo);
  Clock::duration threadSend{};
  std::thread worker([&] {
    SendRoundTrips(local, n / 10);
    threadSend = SendRoundTrips(local, n);
    PostMessage(local, kStop, 0, 0);
  });
  RunMessageLoop();
  worker.join();

  int there2[2], back2[2];
  if (pipe(there2) != 0 || pipe(back2) != 0) return 1;
  std::thread pipeEcho(PipeEcho, there2[0], back2[1]);
  const auto threadPipe = PipePingPong(there2[1], back2[0], n);
  close(there2[1]);
  pipeEcho.join();
  int there3[2], back3[2];
  if (pipe(there3) != 0 || pipe(back3) != 0) return 1;
  std::thread loopPipeEcho(LoopPipeEcho, there3[0], back3[1]);
  const auto threadLoopPipe = PipePingPong(there3[1], back3[0], n, true);
  close(there3[1]);
  loopPipeEcho.join();

  std::printf("round trips: %d\n", n);
  std::printf("another thread:  SendMessage %.2f us, pipe ping-pong %.2f us, ratio %.2f\n",
              MicrosPer(threadSend, n), MicrosPer(threadPipe, n),
              MicrosPer(threadSend, n) / MicrosPer(threadPipe, n));
  std::printf("another process: SendMessage %.2f us, pipe ping-pong %.2f us, ratio %.2f\n",
              MicrosPer(processSend, n), MicrosPer(processPipe, n),
              MicrosPer(processSend, n) / MicrosPer(processPipe, n));
  std::printf("loop peer, another thread:  SendMessage %.2f us, pipe ping-pong between event loops %.2f us, "
              "ratio %.2f\n",
              MicrosPer(threadSend, n), MicrosPer(threadLoopPipe, n),
              MicrosPer(threadSend, n) / MicrosPer(threadLoopPipe, n));
  std::printf("loop peer, another process: SendMessage %.2f us, pipe ping-pong between event loops %.2f us, "
              "ratio %.2f\n",
              MicrosPer(processSend, n), MicrosPer(processLoopPipe, n),
              MicrosPer(processSend, n) / MicrosPer(processLoopPipe, n));
  return 0;
}
