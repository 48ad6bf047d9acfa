// The protocol of one command call: the page's arguments come in as one JSON
// object; the reply is a JSON value (success) or an error text (failure),
// delivered once through the call's responder.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json/value.h"

namespace quelto::app {
class AppHandle;
}

namespace quelto::commands {

using Json = nlohmann::ordered_json;
using Reply = std::expected<Json, std::string>;

// What a command body gives back: its result, or the text of its failure.
template <class T>
using BodyResult = std::expected<T, std::string>;

// Settles the page's pending call. Copies share one call: the first settle
// wins and later ones are dropped, so a call is answered exactly once.
class Responder {
 public:
  explicit Responder(std::function<void(Reply)> settle)
      : shared_(std::make_shared<Shared>(std::move(settle))) {}

  void settle(Reply reply) const {
    if (!shared_->done.exchange(true)) shared_->settle(std::move(reply));
  }
  bool settled() const { return shared_->done.load(); }

 private:
  struct Shared {
    explicit Shared(std::function<void(Reply)> s) : settle(std::move(s)) {}
    std::function<void(Reply)> settle;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Shared> shared_;
};

// One call from the page.
struct Invocation {
  std::string command;  // compared exactly with the table's names
  json::Value args;     // the named arguments; keys the command does not use are ignored
  app::AppHandle* app = nullptr;  // the shell's handle of the window that sent the call
  Responder responder;
};

}  // namespace quelto::commands
