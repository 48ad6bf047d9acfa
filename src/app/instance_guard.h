// The single-instance guard: the first copy of the program becomes the
// primary and hears of every later start; a later copy hands the primary its
// command-line arguments and working folder and then ends. Start-up asks the
// guard before it touches the database or the file index, so a second copy
// never migrates, refreshes rates or starts an indexer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/thread.h"

namespace quelto::app {

// How long a later copy waits for the running copy to take its notice.
inline constexpr std::chrono::milliseconds kHandOverAnswerWithin{5000};

struct SecondInstance {
  std::vector<std::string> args;
  std::string cwd;
};

class InstanceGuard {
 public:
  // Unreachable: another copy holds the lock but did not answer that it took
  // the notice (it is stopped or hangs, or is still starting after the time
  // allowed).
  enum class Role { Primary, Secondary, Unreachable };
  using Notify = std::function<void(const SecondInstance&)>;

  virtual ~InstanceGuard() = default;
  // Primary: this copy runs, and `notify` is called (on a thread of the
  // guard) for each later start. Secondary: a running copy was handed `self`.
  virtual Role acquire(const SecondInstance& self, Notify notify) = 0;
};

// The running copy's line for a later start: product name, ", ", the
// arguments in debug form (["a", "b"]), ", ", the working folder.
std::string second_instance_line(std::string_view product, const SecondInstance& later);

// Linux: an flock'ed lock file decides who is primary; the primary listens on
// a Unix socket beside it (owner-only, peers of other users refused) for the
// later copies' notices, sent as JSON {"args": [...], "cwd": "..."} and
// ended by closing the sending side; it answers "taken" once it has passed a
// notice on.
class SocketInstanceGuard final : public InstanceGuard {
 public:
  // Files "<identifier>.lock" and "<identifier>.sock" in `dir` (created
  // when missing).
  SocketInstanceGuard(std::filesystem::path dir, std::string identifier);
  ~SocketInstanceGuard() override;

  Role acquire(const SecondInstance& self, Notify notify) override;

 private:
  void listen_for_later_copies(Notify notify);
  void serve(int listener, const Notify& notify);

  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  common::NamedThread listener_;
};

// $XDG_RUNTIME_DIR when it is an absolute path, else the data folder.
std::filesystem::path default_instance_dir(const std::string& data_dir);

}  // namespace quelto::app
