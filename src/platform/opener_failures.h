// Openings that fail after their call has answered: the opener, or the
// starter of an application, ran and gave up later, however much later.
// Each is logged and told to whoever listens: the desktop shell passes it on
// to its page as the event `kOpenFailedEvent`, which the page shows. With
// nobody listening, the log keeps it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/platform/opener.h"

namespace quelto::platform {

enum class OpenedThing { File, Address, Application };

struct OpenFailure {
  OpenedThing what = OpenedThing::File;
  std::string target;  // the path, the address, or the application's name
  std::string reason;  // in the opener's own words

  bool operator==(const OpenFailure&) const = default;
};

inline constexpr std::string_view kOpenFailedEvent = "open-failed";

// The event's payload: {"what": "file" | "address" | "application",
// "target": ..., "reason": ...}.
nlohmann::ordered_json open_failure_payload(const OpenFailure& failure);

class OpenFailures {
 public:
  using Listener = std::function<void(const OpenFailure&)>;

  // Hears the failures from its making until it is destroyed.
  class [[nodiscard]] Listening {
   public:
    Listening() = default;
    Listening(Listening&& other) noexcept;
    Listening& operator=(Listening&& other) noexcept;
    ~Listening();

   private:
    friend class OpenFailures;
    Listening(OpenFailures* board, uint64_t id) : board_(board), id_(id) {}
    OpenFailures* board_ = nullptr;
    uint64_t id_ = 0;
  };

  // `listener` is called on the thread that tells, and is done before its
  // listening ends; it must not wait for anything.
  Listening listen(Listener listener);

  void tell(const OpenFailure& failure);

  // A refusal notice for an opener that tells `what` of `target`.
  Refused notice_for(OpenedThing what, std::string target);

 private:
  void stop_listening(uint64_t id);

  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Listener> listeners_;
};

// The program's one.
OpenFailures& open_failures();

}  // namespace quelto::platform
