// Window messages between real processes: this test and bin/msg_probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "MessageWire.h"
#include "Paths.h"
#include "MessageProbe.h"
#include "ProbeProcess.h"
#include "Sandbox.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::MessageProbe;
using velmora::testing::ProbeHash;

namespace {


class MessageProcesses : public velmora::testing::SandboxTest {};

// The address of a socket in `dir`, which may be too long a path for an address: reached through
// a descriptor of the folder, which stays open for the test binary's life.
sockaddr_un AddressIn(const std::string& dir, const std::string& name) {
  // O_PATH opens the folder only as a handle for path lookups; it is never read.
  const int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // /proc/self/fd/<n>/<name> resolves through the open folder, so the address fits sun_path even
  // when dir's own path would not; snprintf cuts rather than overflows.
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd, name.c_str());
  return address;
}

TEST_F(MessageProcesses, SendsPostsAndFindsWindowsOfAnotherProcess) {
  MessageProbe probe(dir_, "ProbeClass", "Probe Title");
  ASSERT_NE(probe.Window(), 0u);
  EXPECT_EQ(GetWindowProcessId(probe.Window()), probe.Pid());
  // Class and title match without regard to case, as the lowercase lookup shows.
  EXPECT_EQ(FindWindow("probeclass", "probe title"), probe.Window());
  EXPECT_EQ(FindWindow("ProbeClass", "other title"), 0u);
  EXPECT_TRUE(IsWindow(probe.Window()));
  // SendMessage waits for the other process's handler and returns its result.
  EXPECT_EQ(SendMessage(probe.Window(), WM_USER + 1, 20, 2), 42);

  bool listed = false;
  for (const auto& info : EnumTopLevelWindows())
    if (info.handle == probe.Window())
      listed = info.processId == probe.Pid() && info.title == "Probe Title";
  EXPECT_TRUE(listed);
  EXPECT_EQ(probe.Stop(), 0);
}

TEST_F(MessageProcesses, RegisteredNameGivesTheSameNumberInEveryProcess) {
  const std::string out = dir_ + "register.out";
  // The probe registers the same name in a separate process and writes the number it got to out.
  const pid_t pid = velmora::testing::SpawnProbe({"register", "VelmoraShellMessage"}, velmora::testing::BinDir() + "msg_probe", out);
  ASSERT_EQ(velmora::testing::WaitExitCode(pid), 0);
  std::ifstream in(out);
  UINT theirs = 0;
  in >> theirs;
  // Lowercase here against the probe's mixed case: registration ignores case, and registered
  // numbers start at 0xC000, above the fixed message numbers.
  EXPECT_EQ(RegisterWindowMessage("velmorashellmessage"), theirs);
  EXPECT_GE(theirs, 0xC000u);
}

TEST_F(MessageProcesses, BroadcastReachesAnotherProcesssApplicationWindow) {
  MessageProbe probe(dir_, "Broadcast", "");
  ASSERT_NE(probe.Window(), 0u);
  const UINT message = RegisterWindowMessage("VLLoomhost");
  EXPECT_GE(BroadcastMessage(message, 2, 123456789, false), 2);  // its application window and its own
  // The probe prints a line starting "app " with the message and both parameters when its
  // application window receives the broadcast.
  EXPECT_EQ(probe.WaitForLine("app "), "app " + std::to_string(message) + " 2 123456789");
}

TEST_F(MessageProcesses, CopyDataOfOneMebibyteArrivesByteExact) {
  MessageProbe probe(dir_, "CopyData", "");
  ASSERT_NE(probe.Window(), 0u);
  std::string bytes(1 << 20, '\0');
  std::mt19937 random(7);
  // A mebibyte of seeded random bytes, so any lost or changed byte changes the hash the probe
  // sends back.
  for (char& c : bytes) c = static_cast<char>(random());
  COPYDATASTRUCT data{5, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessage(probe.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), ProbeHash(bytes));

  // One byte over kMaxCopyData is refused on the sending side: 0 and an error text, with nothing
  // delivered.
  data.cbData = kMaxCopyData + 1;
  EXPECT_EQ(SendMessage(probe.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
  EXPECT_NE(LastMessageError().find("over the limit"), std::string::npos);
}

TEST_F(MessageProcesses, AKilledProcessLeavesNothingThatHangs) {
  MessageProbe probe(dir_, "Doomed", "");
  const HWND window = probe.Window();
  ASSERT_NE(window, 0u);
  // Each process listens on <runtime>/msg/<pid>.sock; the file must exist while the probe runs.
  const std::string socket = RuntimeDir() + "msg/" + std::to_string(probe.Pid()) + ".sock";
  ASSERT_TRUE(std::filesystem::exists(socket));
  probe.Kill();
  const auto start = std::chrono::steady_clock::now();
  // After the kill, each call must fail against the stale socket instead of waiting, and all of
  // them together must finish within a second.
  EXPECT_EQ(SendMessage(window, WM_USER + 1, 1, 1), 0);
  EXPECT_FALSE(PostMessage(window, WM_USER + 1, 1, 1));
  EXPECT_EQ(FindWindow("Doomed", ""), 0u);
  EXPECT_GE(BroadcastMessage(WM_USER, 0, 0, false), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(std::filesystem::exists(socket));  // cleaned up by whoever found it
}

// Our own socket, spoken to without the library: what a broken or hostile peer would send.
int ConnectToOwnSocket() {
  // Connects straight to this process's own socket, the address other processes use, without the
  // library's sending side.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto address = AddressIn(RuntimeDir() + "msg/", std::to_string(getpid()) + ".sock");
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

std::optional<wire::Frame> Exchange(int fd, const std::string& bytes) {
  // The request goes out in one write; the loop then buffers reads until one whole frame, the
  // header plus the body length it declares, has arrived.
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return std::nullopt;
  std::string in;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A 3-second silence, a closed connection or a short write gives nullopt, which is how the
    // tests see a dropped connection.
    if (poll(&p, 1, 3000) <= 0) return std::nullopt;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    in.append(buffer, static_cast<std::size_t>(n));
    std::string error;
    if (in.size() < wire::kHeaderSize) continue;
    const auto length = wire::BodyLength(std::string_view(in).substr(0, wire::kHeaderSize), &error);
    // An unreadable length keeps reading until the peer closes or goes silent.
    if (!length || in.size() < wire::kHeaderSize + *length) continue;
    return wire::Decode(std::string_view(in).substr(0, wire::kHeaderSize),
                        std::string_view(in).substr(wire::kHeaderSize, *length), &error);
  }
}

TEST_F(MessageProcesses, MalformedFramesAreDroppedAndForgedPointersNeverArrive) {
  std::vector<std::pair<UINT, LPARAM>> seen;
  std::atomic<bool> fromOther{false};
  // The handler records each message it gets and whether it came from another process; only the
  // proper one may reach it.
  const HWND window = CreateWindow("Target", "", [&](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    seen.emplace_back(msg, l);
    fromOther = InSendMessageFromOtherProcess();
    return 77;
  });

  // Garbage, then a frame claiming more than the limit: each costs only its own connection.
  const std::string stderrFile = dir_ + "stderr.txt";
  const int savedStderr = dup(2);
  const int capture = open(stderrFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  // stderr goes to a file during the bad exchanges, so the drop message can be checked at the end;
  // it is restored after the last exchange.
  dup2(capture, 2);
  for (const std::string& bad : {std::string("GET / HTTP/1.1\r\n\r\n"),
                                 wire::Encode(wire::List{1}).substr(0, 8) + std::string("\xFF\xFF\xFF\x7F", 4)}) {
    const int fd = ConnectToOwnSocket();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Exchange(fd, bad));  // the connection is closed, nothing answered
    close(fd);
  }
  // A WM_COPYDATA that carries an address instead of its bytes is refused unseen.
  const int fd = ConnectToOwnSocket();
  // The exchange runs on a helper thread while this thread pumps messages, so the request for the
  // window created here can be served.
  auto forged = std::async(std::launch::async, [&] {
    return Exchange(fd, wire::Encode(wire::Send{9, window, WM_COPYDATA, 0, 0x7fff12345678, std::nullopt, {}}));
  });
  while (forged.wait_for(1ms) != std::future_status::ready) ProcessMessages();
  auto reply = forged.get();
  ASSERT_TRUE(reply);
  // The forged frame gets a Refused status back, and the handler never sees it.
  EXPECT_EQ(std::get<wire::Reply>(*reply).status, wire::Status::Refused);
  // A proper message on the same connection is still served, flagged as foreign.
  auto plain = std::async(std::launch::async, [&] {
    return Exchange(fd, wire::Encode(wire::Send{10, window, WM_USER + 3, 1, 2, std::nullopt, {}}));
  });
  while (plain.wait_for(1ms) != std::future_status::ready) ProcessMessages();
  reply = plain.get();
  close(fd);
  dup2(savedStderr, 2);
  close(savedStderr);
  close(capture);

  ASSERT_TRUE(reply);
  EXPECT_EQ(std::get<wire::Reply>(*reply).result, 77);
  // Only the proper WM_USER+3 arrived, which shows the forged WM_COPYDATA never reached the
  // handler.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, WM_USER + 3u);
  EXPECT_TRUE(fromOther);
  std::ifstream log(stderrFile);
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  // The drop of a malformed frame is reported on stderr.
  EXPECT_NE(logged.find("dropped a malformed message frame"), std::string::npos) << logged;
  DestroyWindow(window);
}

TEST_F(MessageProcesses, SocketsOfAnotherUserAreNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const std::string dir = RuntimeDir() + "msg/";
  std::filesystem::create_directories(dir);

  // A socket file that belongs to someone else is not even connected to.
  const int fakePid = 999999;
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = AddressIn(dir, std::to_string(fakePid) + ".sock");
    const std::string path = dir + std::to_string(fakePid) + ".sock";
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    listen(fd, 4);
    // lchown to uid and gid 65534 gives the socket file to another user, so the sender must refuse
    // it from the owner alone.
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    // The handle is built from the process number shifted into the high 32 bits with window 1
    // below, so it names this socket's process.
    EXPECT_EQ(SendMessage((HWND(fakePid) << 32) | 1, WM_USER, 0, 0), 0);
    EXPECT_NE(LastMessageError().find("not the user's own"), std::string::npos) << LastMessageError();
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);  // nobody knocked
    close(fd);
  }

  // A listener of another user behind a socket file of ours: the peer check refuses it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const auto address = AddressIn(dir, "other-user.sock");
  const pid_t child = fork();
  if (child == 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The peer's credentials are the listener's at listen().
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 || listen(fd, 4) != 0)
      _exit(3);
    // Tells the parent that the socket is bound and listening as the other user, so the rename
    // cannot come too early.
    [[maybe_unused]] auto n = write(ready[1], "r", 1);
    const int c = accept(fd, nullptr, nullptr);
    pollfd p{c, POLLIN, 0};
    char byte;
    // Exit 0 when the sender hung up without writing a byte.
    _exit(poll(&p, 1, 3000) == 1 && read(c, &byte, 1) == 0 ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Renamed to the child's pid so SendMessage takes it as that process's socket; the file was
  // bound before the uid change, so it stays root's and only the peer check can refuse it.
  ASSERT_EQ(rename((dir + "other-user.sock").c_str(), (dir + std::to_string(child) + ".sock").c_str()), 0);
  EXPECT_EQ(SendMessage((HWND(child) << 32) | 1, WM_USER, 0, 0), 0);
  EXPECT_NE(LastMessageError().find("not the user's own"), std::string::npos) << LastMessageError();
  int status = 0;
  waitpid(child, &status, 0);
  // Exit 0 means the sender connected, checked the peer and hung up without sending a byte.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  unlink((dir + std::to_string(child) + ".sock").c_str());
}

}  // namespace
