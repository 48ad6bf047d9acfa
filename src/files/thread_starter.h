// How the file indexer starts its long-lived threads (change-journal
// consumers, watchers). The program starts them detached for the life of the
// process; a test keeps them, so that it can stop and join them.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "common/thread.h"

namespace quelto::files {

using ThreadBody = std::function<void(std::stop_token)>;
using ThreadStarter = std::function<void(std::string name, ThreadBody body)>;

// Named threads that nobody joins or stops.
inline ThreadStarter detached_threads() {
  return [](std::string name, ThreadBody body) {
    common::spawn_detached(std::move(name), [body = std::move(body)] { body({}); });
  };
}

}  // namespace quelto::files
