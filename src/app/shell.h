// The desktop shell as start-up and the commands see it. Start-up hands the
// shell the compiled-in configuration, the application state and the
// command dispatcher, then gives it the main thread until the program is to
// end. `AppHandle` is the shell's side of a command call: what a body that
// takes the application handle may ask of the running shell.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace quelto::commands {
class CommandDispatcher;
}

namespace quelto::app {

struct AppState;
struct ShellConfig;
struct SecondInstance;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The bundle identifier of the running configuration ("com.quelto.dev").
  virtual std::string_view identifier() const = 0;
};

struct ShellContext {
  const ShellConfig& config;
  AppState& state;
  commands::CommandDispatcher& dispatcher;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the shell's event loop on the calling thread until the program is
  // asked to end. An error text when the shell cannot be built or its run
  // fails.
  virtual std::expected<void, std::string> run(ShellContext& context) = 0;

  // Ends `run`; safe from any thread, before or during the run.
  virtual void request_stop() {}

  // A later copy of the program was started: called on a thread of the
  // single-instance guard, possibly before `run`. Prints the running copy's
  // line for it to `out`; a desktop shell also tells its page.
  virtual void on_second_instance(const SecondInstance& later, std::ostream& out);
};

}  // namespace quelto::app
