/*
 * Finds the called command and runs it on the caller's thread, in the pool or on the latest-only
 * lane, depending on its mode. An unknown name is answered at once and a superseded calculation
 * with an empty list; the rest are answered by `run_command`, which turns exceptions into failure
 * replies.
 */
#include "src/commands/dispatch.h"

#include <exception>

#include "common/log.h"
#include "src/app/task_pool.h"

namespace quelto::commands {

CommandDispatcher::CommandDispatcher(const CommandBodies& bodies, app::AppState& state, app::TaskPool& pool)
    : table_(build_command_table(bodies)), state_(state), pool_(pool) {}

const Command* CommandDispatcher::find(std::string_view name) const {
  for (const Command& command : table_)
    if (command.name == name) return &command;
  return nullptr;
}

void run_command(const Command& command, const Invocation& invocation, app::AppState& state) {
  Reply reply;
  try {
    const CommandArgs args(command.name, invocation.args);
    CommandContext context{state, invocation.app};
    reply = command.run(args, context);
  } catch (const std::exception& e) {
    log::error("app::commands", "command {} failed: {}", command.name, e.what());
    reply = std::unexpected(std::string(e.what()));
  } catch (...) {
    log::error("app::commands", "command {} failed", command.name);
    reply = std::unexpected("command " + std::string(command.name) + " failed");
  }
  // Outside the try block, so an exception from settling is not taken for a failure of the command
  // and answered a second time.
  invocation.responder.settle(std::move(reply));
}

void CommandDispatcher::dispatch_command(Invocation invocation) {
  const Command* command = find(invocation.command);
  if (!command) {
    invocation.responder.settle(std::unexpected("command " + invocation.command + " not found"));
    return;
  }
  if (command->mode == CommandMode::Sync) {
    run_command(*command, invocation, state_);
    return;
  }
  if (command->mode == CommandMode::AsyncLatest) {
    // Copied before `invocation` is moved into the first closure, since the second one needs it to
    // answer a superseded call.
    const Responder responder = invocation.responder;
    latest_lane_.submit(
        [command = *command, invocation = std::move(invocation), &state = state_] {
          run_command(command, invocation, state);
        },
        [responder] { responder.settle(Json::array()); });
    return;
  }
  // The task holds its own copy of the command: it may outlive the dispatcher.
  pool_.submit([command = *command, invocation = std::move(invocation), &state = state_] {
    // The state is held by reference, so it must outlive the queued tasks.
    run_command(command, invocation, state);
  });
}

}  // namespace quelto::commands
