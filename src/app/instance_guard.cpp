/*
 * Settles which copy is primary with a non-blocking lock on a file, held for as long as the guard
 * lives. The primary then serves a Unix socket on its own thread, taking one notice at a time. A
 * copy that finds the lock held connects there instead, sends its arguments as JSON, closes its
 * sending side and waits for the answer. An eventfd wakes the serving thread when the guard is
 * destroyed.
 */
#include "src/app/instance_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "src/platform/private_files.h"

namespace quelto::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInstanceGuardLog = "app::single_instance";
constexpr size_t kMaxLaterCopyNotice = 1 << 20;
constexpr int kReadTimeoutMs = 2000;
// The running copy's answer once it has taken a notice.
constexpr std::string_view kTaken = "taken";

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The address field has a fixed size and must also hold the final zero, so a path exactly as
  // long as the field is refused instead of being cut short.
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::string encode(const SecondInstance& later) {
  nlohmann::ordered_json notice;
  notice["args"] = later.args;
  notice["cwd"] = later.cwd;
  return json::write_compact(notice);
}

std::optional<SecondInstance> decode(const std::string& text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* args = value->find("args");
  const json::Value* cwd = value->find("cwd");
  // A missing or wrongly typed field rejects the whole notice; nothing is passed on in part.
  if (!args || !args->is_array() || !cwd || !cwd->is_string()) return std::nullopt;
  SecondInstance later{{}, cwd->string};
  for (const json::Value& arg : args->items) {
    if (!arg.is_string()) return std::nullopt;
    later.args.push_back(arg.string);
  }
  return later;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // The kernel supplies the peer's user, so this does not depend on anything the notice says.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Reads the whole notice, with a time limit per read so a silent peer cannot
// hold the listener.
std::optional<std::string> read_notice(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReadTimeoutMs) <= 0) return std::nullopt;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file is the only mark that the notice is complete, which is why the sender must shut
    // down its sending side.
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxLaterCopyNotice) return std::nullopt;
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // With this flag, a peer that has gone away gives an error here instead of a SIGPIPE. A send
    // may take only part of the data, so the loop continues with the rest.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll would take a negative timeout as a wait without end.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Whether the running copy answers that it took the notice before `deadline`.
bool taken_by_peer(int fd, Clock::time_point deadline) {
  std::string answer;
  char buffer[16];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // The answer counts once the peer closes, as it may arrive in pieces. A peer that closes
    // without answering leaves it empty, which means the notice was not taken.
    if (n <= 0) return answer == kTaken;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > kTaken.size()) return false;
  }
}

// The primary may still be setting up its socket, and it answers once it
// has taken the notice: both within `kHandOverAnswerWithin`. A copy that
// holds the lock but does not take notices (stopped, hung) lets them queue
// on its socket without an answer.
bool hand_over(const std::filesystem::path& socket_path, const SecondInstance& self) {
  const auto address = socket_address(socket_path);
  if (!address) return false;
  const std::string notice = encode(self);
  const Clock::time_point deadline = Clock::now() + kHandOverAnswerWithin;
  for (int left = milliseconds_until(deadline); left > 0; left = milliseconds_until(deadline)) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Connecting and sending wait while the copy's queue is full, at most
    // until the deadline.
    const timeval limit{.tv_sec = left / 1000, .tv_usec = (left % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // Only a failed connect is tried again, for instance while the primary has not bound its
    // socket yet. Once connected, the outcome is final, so the same start is not announced twice.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      // Shutting down only the sending side ends the notice for the reader while the answer can
      // still come back.
      const bool taken = send_all(fd, notice) && shutdown(fd, SHUT_WR) == 0 && taken_by_peer(fd, deadline);
      close(fd);
      return taken;
    }
    close(fd);
    // Sleeps 100 ms at most, or just the time left: with 40 ms to go, it sleeps 40.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, milliseconds_until(deadline))));
  }
  return false;
}

}  // namespace

std::string second_instance_line(std::string_view product, const SecondInstance& later) {
  std::vector<std::string> quoted;
  for (const std::string& arg : later.args) quoted.push_back(common::debug_quote(arg));
  return std::string(product) + ", " + common::debug_list(quoted) + ", " + later.cwd;
}

std::filesystem::path default_instance_dir(const std::string& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  return data_dir;
}

SocketInstanceGuard::SocketInstanceGuard(std::filesystem::path dir, std::string identifier)
    : lock_path_(dir / (identifier + ".lock")), socket_path_(dir / (identifier + ".sock")) {}

SocketInstanceGuard::~SocketInstanceGuard() {
  // The order matters: the thread is woken and joined before the descriptors it polls are closed.
  // The lock goes last, because a new copy could otherwise become primary and bind its socket just
  // before this one removes the file.
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
  if (listener_.joinable()) listener_.join();
  // Set only in a copy that bound the socket, so a later copy leaves the primary's file in place.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    std::error_code ec;
    std::filesystem::remove(socket_path_, ec);
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

InstanceGuard::Role SocketInstanceGuard::acquire(const SecondInstance& self, Notify notify) {
  // $XDG_RUNTIME_DIR, when missing, is created as the user's alone.
  platform::create_private_folders(lock_path_.parent_path());
  lock_fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    log::warn(kInstanceGuardLog, "cannot open {}: {}; running without the single-instance guard", lock_path_.string(),
              std::strerror(errno));
    return Role::Primary;
  }
  // The kernel drops this lock when its holder dies, so a lock file left on disk does not block
  // the next start.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd_);
    lock_fd_ = -1;
    return hand_over(socket_path_, self) ? Role::Secondary : Role::Unreachable;
  }
  // Whatever comes of the listening, the lock is held and this copy stays primary.
  listen_for_later_copies(std::move(notify));
  return Role::Primary;
}

void SocketInstanceGuard::listen_for_later_copies(Notify notify) {
  const auto address = socket_address(socket_path_);
  if (!address) {
    log::warn(kInstanceGuardLog, "socket path too long: {}; later copies cannot reach this one", socket_path_.string());
    return;
  }
  std::error_code ec;
  std::filesystem::remove(socket_path_, ec);  // left by a copy that did not end cleanly
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mode is set between bind and listen, so no connection is accepted before the file is
  // owner-only.
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    log::warn(kInstanceGuardLog, "cannot listen on {}: {}", socket_path_.string(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  // Must exist before the thread starts, since `serve` polls it from its first pass.
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) return;
  listener_ = common::NamedThread("single-instance", [this, notify = std::move(notify)] { serve(listen_fd_, notify); });
}

void SocketInstanceGuard::serve(int listener, const Notify& notify) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so waiting connections do not delay the shutdown.
    if (fds[1].revents) return;
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    std::optional<SecondInstance> later;
    if (same_user(peer)) {
      if (auto text = read_notice(peer)) later = decode(*text);
    }
    if (later) {
      // Runs before the answer is sent, so its time counts against the later copy's wait: a
      // callback slower than `kHandOverAnswerWithin` makes that copy report Unreachable.
      notify(*later);
      send_all(peer, kTaken);
    }
    close(peer);
    if (!later) log::warn(kInstanceGuardLog, "ignored a notice that did not read as a later start");
  }
}

}  // namespace quelto::app
