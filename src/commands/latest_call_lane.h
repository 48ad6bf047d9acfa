// A lane of its own for one kind of call whose newest request is the only
// one worth answering (the calculator card follows the search box as the
// user types). One thread runs the calls one after another, so however long
// a call takes it holds up no other kind of work; at most one call waits
// behind the running one, and a newer call supersedes it: the superseded
// call is answered at once through its `drop`, never run. The thread
// starts on the first call; the destructor answers the waiting call through
// its `drop`, lets the running one finish and joins the thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/thread.h"

namespace quelto::commands {

class LatestCallLane {
 public:
  explicit LatestCallLane(std::string thread_name);
  ~LatestCallLane();
  LatestCallLane(const LatestCallLane&) = delete;
  LatestCallLane& operator=(const LatestCallLane&) = delete;

  // `run` runs on the lane's thread; `drop` runs instead (on the caller of
  // the superseding `submit`, or of the destructor) when a newer call comes
  // before this one started. Neither may throw past its own handling.
  void submit(std::function<void()> run, std::function<void()> drop);

 private:
  struct Call {
    std::function<void()> run;
    std::function<void()> drop;
  };

  void work();

  const std::string thread_name_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Call> waiting_;
  bool stopping_ = false;
  common::NamedThread thread_;
};

}  // namespace quelto::commands
