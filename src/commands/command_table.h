// The command table: the page's 21 command names, each with its mode, the
// arguments it pulls (in order, stopping at the first failure) and the body
// it runs. Sync commands run inside the dispatcher on the caller's thread;
// async ones run as tasks on the application's task pool, except the
// calculation, which runs on a lane of its own (see `CommandMode`).
#pragma once

#include <string_view>
#include <vector>

#include "src/commands/command_args.h"
#include "src/commands/command_bodies.h"
#include "src/commands/reply.h"

namespace quelto::commands {

enum class CommandMode {
  Sync,
  Async,
  // Async, on a lane of its own: one call runs at a time, however long it
  // takes, without taking a worker from the other commands; a newer call
  // supersedes one still waiting, which is answered with an empty list (the
  // page's "no result").
  AsyncLatest,
};

struct CommandContext {
  app::AppState& state;
  app::AppHandle* app;  // the shell's handle of the calling window
};

struct Command {
  std::string_view name;
  CommandMode mode;
  // Pulls the arguments and runs the body; never throws past a failure it
  // can name (the dispatcher still catches).
  std::function<Reply(const CommandArgs&, CommandContext&)> run;
};

std::vector<Command> build_command_table(const CommandBodies& bodies);

}  // namespace quelto::commands
