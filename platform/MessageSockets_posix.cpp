// Window messages between the user's processes: each process that has windows listens on
// "<runtime folder>/msg/<process id>.sock"; a sender connects, checks that the socket and its
// peer are the user's own, and writes frames (MessageWire.h). The process's listener thread reads
// them and hands each message to the owner thread of its window; the answer goes back on the
// same connection.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "DebugOutput.h"
#include "Paths.h"
#include "UniqueFd_posix.h"
#include "WindowMessagesInternal_posix.h"

namespace velmora::msgimpl {

namespace {

constexpr auto kPostTimeout = std::chrono::seconds(5);
constexpr auto kQueryTimeout = std::chrono::seconds(2);

// The folder's name alone, without making it.
std::string SocketDirName() { return RuntimeDirName() + "msg/"; }

std::string SocketDir() {
  RuntimeDir();  // made when missing
  const std::string dir = SocketDirName();
  mkdir(dir.c_str(), 0700);  // a failure shows when the socket is made or looked for
  return dir;
}

std::string SocketPath(const std::string& dir, int pid) {
  return dir + std::to_string(pid) + ".sock";
}

// A socket address for a path that may be longer than an address holds: the folder is then
// reached through the descriptor of an open handle on it.
class SocketAddress {
public:
  explicit SocketAddress(const std::string& path) {
    addr_.sun_family = AF_UNIX;
    std::string name = path;
    if (path.size() >= sizeof addr_.sun_path) {
      const auto slash = path.find_last_of('/');
      dirFd_ = open(path.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      name = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path.substr(slash + 1);
    }
    valid_ = name.size() < sizeof addr_.sun_path;
    if (valid_) std::memcpy(addr_.sun_path, name.c_str(), name.size() + 1);
  }
  ~SocketAddress() {
    if (dirFd_ >= 0) close(dirFd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  bool Valid() const { return valid_; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t Length() const { return sizeof addr_; }

private:
  sockaddr_un addr_{};
  int dirFd_ = -1;
  bool valid_ = false;
};

bool PeerIsUser(int fd, int* pid) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  if (pid) *pid = cred.pid;
  return cred.uid == getuid();
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes the whole frame before the deadline; false when the peer is gone or too slow.
bool WriteAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

// Reads what the socket has into `in`; false at its end or on an error.
bool ReadAvailable(int fd, std::string& in) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      in.append(buffer, static_cast<std::size_t>(n));
      // A short read took all there was; what comes later wakes the caller's poll again.
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Takes the complete frames off the front of `in` and hands them to `handle`; false (with the
// reason) when the stream holds something that is not a frame of ours.
template <class Handle>
bool TakeFrames(std::string& in, std::string* error, Handle handle) {
  std::size_t pos = 0;
  bool ok = true;
  while (in.size() - pos >= wire::kHeaderSize) {
    const std::string_view header(in.data() + pos, wire::kHeaderSize);
    const auto length = wire::BodyLength(header, error);
    if (!length) {
      ok = false;
      break;
    }
    if (in.size() - pos - wire::kHeaderSize < *length) break;
    auto frame = wire::Decode(header, std::string_view(in.data() + pos + wire::kHeaderSize, *length), error);
    if (!frame) {
      ok = false;
      break;
    }
    pos += wire::kHeaderSize + *length;
    handle(std::move(*frame));
  }
  in.erase(0, pos);
  return ok;
}

// --- the listening side ----------------------------------------------------------------------

struct ServerConnection {
  explicit ServerConnection(int f, int p) : fd(f), peer(p) {}
  ~ServerConnection() { close(fd); }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  void Write(const wire::Frame& frame) {
    const std::string bytes = wire::Encode(frame);
    std::lock_guard lock(writing);
    if (!WriteAll(fd, bytes, Clock::now() + kPostTimeout)) shutdown(fd, SHUT_RDWR);
  }

  const int fd;
  const int peer;
  std::string in;
  std::mutex writing;
};

class Server {
public:
  void Ensure() {
    const std::string dir = SocketDir();
    std::lock_guard lock(m_);
    if (pid_ == getpid() && dir == dir_ && listenFd_ >= 0) return;
    if (pid_ != getpid()) {
      // A child of a fork: the parent's listener thread did not come along.
      pid_ = getpid();
      listenFd_ = -1;
      oldListeners_.clear();
      threadRunning_ = false;
      path_.clear();
    }
    const std::string path = SocketPath(dir, pid_);
    const int fd = Listen(dir, path);
    if (fd < 0) return;
    if (listenFd_ >= 0) {
      oldListeners_.push_back(listenFd_);
      unlink(path_.c_str());
    }
    listenFd_ = fd;
    dir_ = dir;
    path_ = path;
    if (!threadRunning_) {
      wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      threadRunning_ = true;
      std::thread([this] { Run(); }).detach();
      static std::once_flag atExit;
      std::call_once(atExit, [] { std::atexit([] { TheServer().RemoveSocket(); }); });
    } else {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
  }

  void RemoveSocket() {
    std::lock_guard lock(m_);
    if (pid_ == getpid() && !path_.empty()) unlink(path_.c_str());
  }

  static Server& TheServer() {
    static Server* server = new Server;  // the listener thread outlives static destruction
    return *server;
  }

private:
  static int Listen(const std::string& dir, const std::string& path) {
    const std::string temporary = dir + "." + std::to_string(getpid()) + ".tmp";
    unlink(temporary.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    SocketAddress address(temporary);
    // Bound under a temporary name and renamed once listening, so that no sender ever finds
    // the socket refusing and takes it for a dead process's.
    if (fd < 0 || !address.Valid() || bind(fd, address.Get(), address.Length()) != 0 ||
        listen(fd, 64) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
      LogMessageProblem("cannot listen at " + path + ": " + std::strerror(errno));
      if (fd >= 0) close(fd);
      unlink(temporary.c_str());
      return -1;
    }
    return fd;
  }

  void Run() {
    std::vector<std::shared_ptr<ServerConnection>> connections;
    for (;;) {
      int listenFd = -1;
      {
        std::lock_guard lock(m_);
        for (int fd : oldListeners_) close(fd);
        oldListeners_.clear();
        listenFd = listenFd_;
      }
      std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd, POLLIN, 0}};
      for (const auto& c : connections) fds.push_back({c->fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        std::uint64_t value = 0;
        [[maybe_unused]] auto n = read(wakeFd_, &value, sizeof value);
      }
      // Only the connections polled this round have an answer in `fds`.
      std::vector<std::shared_ptr<ServerConnection>> keep;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        auto& c = connections[i];
        if (fds[i + 2].revents == 0 || Serve(c)) keep.push_back(std::move(c));
      }
      connections.swap(keep);
      if (fds[1].revents & POLLIN) Accept(listenFd, connections);
    }
  }

  static void Accept(int listenFd, std::vector<std::shared_ptr<ServerConnection>>& connections) {
    for (;;) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      int peer = 0;
      if (!PeerIsUser(fd, &peer)) {
        LogMessageProblem("refused a message connection of another user (process " +
                          std::to_string(peer) + ")");
        close(fd);
        continue;
      }
      connections.push_back(std::make_shared<ServerConnection>(fd, peer));
    }
  }

  // False when the connection is done with: closed by the peer, or it sent something that is
  // not a frame of ours (dropped, logged; everyone else is still served).
  static bool Serve(const std::shared_ptr<ServerConnection>& c) {
    const bool open = ReadAvailable(c->fd, c->in);
    std::string error;
    const bool ok = TakeFrames(c->in, &error, [&](wire::Frame&& frame) { Handle(c, std::move(frame)); });
    if (!ok)
      LogMessageProblem("dropped a malformed message frame from process " + std::to_string(c->peer) +
                        ": " + error);
    return open && ok;
  }

  static void Handle(const std::shared_ptr<ServerConnection>& c, wire::Frame&& frame) {
    if (auto* send = std::get_if<wire::Send>(&frame)) {
      const auto request = send->request;
      SendFromOtherProcess(std::move(*send), [c, request](wire::Status status, LRESULT result) {
        c->Write(wire::Reply{request, status, result});
      });
    } else if (auto* post = std::get_if<wire::Post>(&frame)) {
      PostFromOtherProcess(*post);
    } else if (auto* broadcast = std::get_if<wire::Broadcast>(&frame)) {
      const int reached = BroadcastHere(broadcast->message, broadcast->wParam, broadcast->lParam, true);
      c->Write(wire::Reply{broadcast->request, wire::Status::Done, reached});
    } else if (auto* list = std::get_if<wire::List>(&frame)) {
      c->Write(wire::Windows{list->request, TopLevelWindowsHere()});
    } else {
      LogMessageProblem("ignored an answer frame that process " + std::to_string(c->peer) +
                        " sent as a request");
    }
  }

  std::mutex m_;
  int pid_ = 0;
  int listenFd_ = -1;
  std::vector<int> oldListeners_;
  int wakeFd_ = -1;
  bool threadRunning_ = false;
  std::string dir_;
  std::string path_;
};

// --- the sending side --------------------------------------------------------------------------

struct ClientConnection {
  ~ClientConnection() { close(fd); }
  int fd = -1;
  int pid = 0;
  std::string in;
  std::uint64_t nextRequest = 1;
  std::set<std::uint64_t> awaited;
  std::map<std::uint64_t, wire::Frame> answers;
  bool broken = false;

  void ReadAnswers() {
    if (!ReadAvailable(fd, in)) broken = true;
    std::string error;
    const bool ok = TakeFrames(in, &error, [&](wire::Frame&& frame) {
      std::uint64_t request = 0;
      if (auto* reply = std::get_if<wire::Reply>(&frame)) request = reply->request;
      else if (auto* windows = std::get_if<wire::Windows>(&frame)) request = windows->request;
      // A late answer to a send that timed out has nobody waiting for it.
      if (awaited.count(request)) answers.emplace(request, std::move(frame));
    });
    if (!ok) {
      LogMessageProblem("dropped a malformed answer of process " + std::to_string(pid) + ": " + error);
      broken = true;
    }
  }
};

// Connections are the calling thread's own, one per process it talks to, reused.
thread_local std::map<std::string, std::shared_ptr<ClientConnection>> t_connections;

std::shared_ptr<ClientConnection> Connect(int pid, std::string* error) {
  // A connection in use costs no look at the file system: a send is a round trip, not a search.
  if (auto it = t_connections.find(SocketPath(SocketDirName(), pid)); it != t_connections.end()) {
    if (!it->second->broken) return it->second;
    t_connections.erase(it);
  }
  const std::string path = SocketPath(SocketDir(), pid);
  const std::string who = "process " + std::to_string(pid);
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) {
    *error = who + " has no windows";
    return nullptr;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
    *error = "the message socket of " + who + " is not the user's own";
    return nullptr;
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  SocketAddress address(path);
  if (fd.get() < 0 || !address.Valid() || connect(fd.get(), address.Get(), address.Length()) != 0) {
    if (errno == ECONNREFUSED) {
      // Nobody listens: the process died without removing its socket.
      unlink(path.c_str());
      *error = who + " has ended";
    } else {
      *error = "cannot reach " + who + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  int peer = 0;
  if (!PeerIsUser(fd.get(), &peer) || peer != pid) {
    *error = "the message socket of " + who + " is not the user's own";
    return nullptr;
  }
  auto c = std::make_shared<ClientConnection>();
  c->fd = fd.release();
  c->pid = pid;
  SetNonBlocking(c->fd);
  t_connections[path] = c;
  return c;
}

// Sends a request frame and waits for its answer, serving the thread's own windows meanwhile.
std::optional<wire::Frame> Ask(int pid, std::uint64_t* request, const std::function<wire::Frame(std::uint64_t)>& make,
                               Clock::time_point deadline, std::string* error) {
  auto c = Connect(pid, error);
  if (!c) return std::nullopt;
  *request = c->nextRequest++;
  if (!WriteAll(c->fd, wire::Encode(make(*request)), deadline)) {
    c->broken = true;
    *error = "process " + std::to_string(pid) + " did not take the message";
    return std::nullopt;
  }
  c->awaited.insert(*request);
  const std::uint64_t id = *request;
  const bool answered = WaitServingSent([&] { return c->broken || c->answers.count(id) > 0; }, deadline,
                                        c->fd, [&] { c->ReadAnswers(); });
  c->awaited.erase(id);
  auto it = c->answers.find(id);
  if (it != c->answers.end()) {
    wire::Frame frame = std::move(it->second);
    c->answers.erase(it);
    return frame;
  }
  *error = answered ? "process " + std::to_string(pid) + " went away before it answered"
                    : "process " + std::to_string(pid) + " did not answer in time";
  return std::nullopt;
}

std::vector<int> ProcessesWithWindows() {
  std::vector<int> pids;
  const std::string dir = SocketDir();
  DIR* d = opendir(dir.c_str());
  if (!d) return pids;
  while (dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
    const std::string digits = name.substr(0, name.size() - 5);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(digits);
    if (pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  return pids;
}

}  // namespace

void EnsureMessageServer() { Server::TheServer().Ensure(); }

std::optional<LRESULT> RemoteSend(int pid, wire::Send&& send, Clock::time_point deadline, std::string* error) {
  std::uint64_t request = 0;
  auto answer = Ask(
      pid, &request,
      [&](std::uint64_t id) {
        send.request = id;
        return wire::Frame(std::move(send));
      },
      deadline, error);
  if (!answer) return std::nullopt;
  const auto* reply = std::get_if<wire::Reply>(&*answer);
  if (!reply) {
    *error = "process " + std::to_string(pid) + " answered with something else";
    return std::nullopt;
  }
  if (reply->status == wire::Status::NoWindow) {
    *error = "no such window in process " + std::to_string(pid);
    return std::nullopt;
  }
  if (reply->status == wire::Status::Refused) {
    *error = "process " + std::to_string(pid) + " refused the message";
    return std::nullopt;
  }
  return reply->result;
}

bool RemotePost(int pid, const wire::Post& post, std::string* error) {
  auto c = Connect(pid, error);
  if (!c) return false;
  if (!WriteAll(c->fd, wire::Encode(post), Clock::now() + kPostTimeout)) {
    c->broken = true;
    *error = "process " + std::to_string(pid) + " did not take the message";
    return false;
  }
  return true;
}

int RemoteBroadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
  int reached = 0;
  for (int pid : ProcessesWithWindows()) {
    std::uint64_t request = 0;
    std::string error;
    auto answer = Ask(
        pid, &request, [&](std::uint64_t id) { return wire::Frame(wire::Broadcast{id, msg, wParam, lParam}); },
        Clock::now() + kQueryTimeout, &error);
    if (const auto* reply = answer ? std::get_if<wire::Reply>(&*answer) : nullptr)
      reached += static_cast<int>(reply->result);
  }
  return reached;
}

std::vector<WindowInfo> RemoteTopLevelWindows() {
  std::vector<WindowInfo> out;
  for (int pid : ProcessesWithWindows()) {
    std::uint64_t request = 0;
    std::string error;
    auto answer = Ask(
        pid, &request, [](std::uint64_t id) { return wire::Frame(wire::List{id}); },
        Clock::now() + kQueryTimeout, &error);
    if (auto* windows = answer ? std::get_if<wire::Windows>(&*answer) : nullptr)
      for (auto& info : windows->windows) {
        // A process names only its own windows.
        if (static_cast<int>(info.handle >> 32) != pid) continue;
        info.processId = pid;
        out.push_back(std::move(info));
      }
  }
  return out;
}

void LogMessageProblem(const std::string& text) { OutputDebugString("[window messages] " + text); }

}  // namespace velmora::msgimpl
