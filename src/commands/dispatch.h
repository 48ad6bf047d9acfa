// `dispatch_command`, the one handler the shell calls for every command call
// from the page. It finds the command by its exact name, then answers the
// call exactly once: now for sync commands and for failures found before a
// body runs, later (from the task pool, or the calculation lane) for async
// commands. A body that fails
// in any way, a throw included, still answers, with its failure text.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "src/commands/command_table.h"
#include "src/commands/latest_call_lane.h"
#include "src/commands/reply.h"

namespace quelto::app {
class TaskPool;
}

namespace quelto::commands {

class CommandDispatcher {
 public:
  // Async tasks reach `state` until the pool has joined them, so the pool
  // must go before the state; the dispatcher itself may go first (it joins
  // its own calculation lane).
  CommandDispatcher(const CommandBodies& bodies, app::AppState& state, app::TaskPool& pool);

  void dispatch_command(Invocation invocation);

  // The command of that exact name, or nullptr.
  const Command* find(std::string_view name) const;

 private:
  std::vector<Command> table_;
  app::AppState& state_;
  app::TaskPool& pool_;
  LatestCallLane latest_lane_{"calc-lane"};
};

// Runs one command's pulling and body and settles the call with the result
// (or the text of whatever the body threw).
void run_command(const Command& command, const Invocation& invocation, app::AppState& state);

}  // namespace quelto::commands
