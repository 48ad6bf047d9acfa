/*
 * Passes late failures from the threads that notice them to the registered listeners. A notice
 * from `notice_for` carries what was opened and its target, and adds the reason when called;
 * `tell` then logs the failure and calls the listeners in the order they registered. One mutex
 * guards the listener map, and each `Listening` handle removes its own entry when it ends.
 */
#include "src/platform/opener_failures.h"

#include <utility>

#include "common/log.h"

namespace quelto::platform {
namespace {

constexpr std::string_view kOpenerFailuresLog = "platform::opener";

std::string_view thing_name(OpenedThing what) {
  switch (what) {
    case OpenedThing::File: return "file";
    case OpenedThing::Address: return "address";
    case OpenedThing::Application: return "application";
  }
  return "file";
}

}  // namespace

nlohmann::ordered_json open_failure_payload(const OpenFailure& failure) {
  nlohmann::ordered_json payload;
  payload["what"] = thing_name(failure.what);
  payload["target"] = failure.target;
  payload["reason"] = failure.reason;
  return payload;
}

// The moved-from handle loses its board, so its destructor does not remove the entry that the new
// handle now owns.
OpenFailures::Listening::Listening(Listening&& other) noexcept
    : board_(std::exchange(other.board_, nullptr)), id_(other.id_) {}

OpenFailures::Listening& OpenFailures::Listening::operator=(Listening&& other) noexcept {
  if (this != &other) {
    if (board_) board_->stop_listening(id_);
    board_ = std::exchange(other.board_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

OpenFailures::Listening::~Listening() {
  if (board_) board_->stop_listening(id_);
}

OpenFailures::Listening OpenFailures::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return Listening(this, id);
}

void OpenFailures::stop_listening(uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void OpenFailures::tell(const OpenFailure& failure) {
  log::warn(kOpenerFailuresLog, "the {} {} could not be opened: {}", thing_name(failure.what), failure.target,
            failure.reason);
  // Under the lock: a listening that ends waits until its listener is done.
  std::lock_guard lock(mutex_);
  // The mutex is not recursive, so a listener that calls `listen` or `tell`, or ends a listening
  // on this board, would block itself.
  for (const auto& [id, listener] : listeners_) listener(failure);
}

Refused OpenFailures::notice_for(OpenedThing what, std::string target) {
  // The notice keeps a plain pointer to this board, which must therefore outlive every copy of it.
  return [this, what, target = std::move(target)](const std::string& reason) { tell({what, target, reason}); };
}

OpenFailures& open_failures() {
  // Never destroyed: the launcher's thread may tell it while the process ends.
  static OpenFailures* const board = new OpenFailures;
  return *board;
}

}  // namespace quelto::platform
