/*
 * Binds each command name to a closure that pulls its arguments, runs the body and turns the
 * outcome into a `Reply`. Commands with arguments go through `call`, the others skip it, and the
 * `to_reply` overloads fold the different result types into JSON. The closures copy their bodies
 * out of `CommandBodies`, so a body registered after the table is built has no effect on it.
 */
#include "src/commands/command_table.h"

#include <optional>
#include <utility>

#include "common/json/reader.h"

namespace quelto::commands {
namespace {

Reply to_reply(BodyResult<std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Json(std::move(*r));
}

Reply to_reply(BodyResult<std::vector<std::string>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Json(std::move(*r));
}

Reply to_reply(BodyResult<void> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  // A body with nothing to answer replies null, so success still carries a value.
  return Json(nullptr);
}

Reply to_reply(BodyResult<Json> r) { return r; }

// Runs `body` with the pulled arguments, or answers the first failure in
// pulling order.
template <class Body, class... Ts>
Reply call(Body&& body, BodyResult<Ts>... pulled) {
  // The arguments are already pulled here, and the fold picks the leftmost failure: if the first
  // is good and the second and third are bad, the second's text is stored and the third is passed
  // over because `failure` is set.
  std::optional<std::string> failure;
  ((failure || pulled.has_value() || (failure = pulled.error(), true)), ...);
  if (failure) return std::unexpected(std::move(*failure));
  return to_reply(body(std::move(*pulled)...));
}

app::AppHandle& handle(const CommandContext& c) {
  // Thrown, not returned, because callers need a reference; `run_command` catches it and replies
  // with this text. Commands that take no handle run with a null `app`.
  if (!c.app) throw std::logic_error("the call carries no application handle");
  return *c.app;
}

Reply binary_path_reply(BodyResult<std::string> r) {
  // A path may hold arbitrary bytes, but JSON text must be UTF-8. A failure of the body skips the
  // check and keeps its own text.
  if (r && !json::is_valid_utf8(*r)) return std::unexpected("path contains invalid UTF-8 characters");
  return to_reply(std::move(r));
}

using Args = const CommandArgs&;
using Ctx = CommandContext&;
constexpr CommandMode Sync = CommandMode::Sync;
constexpr CommandMode Async = CommandMode::Async;
constexpr CommandMode AsyncLatest = CommandMode::AsyncLatest;

std::vector<Command> async_commands(const CommandBodies& b) {
  return {
      {"do_calc", AsyncLatest,
       [f = b.calculator.do_calc](Args a, Ctx c) {
         return call([&](std::string q) { return f(q, c.state); }, a.text("queryStr"));
       }},
      {"get_currency_json_tauri", Async,
       [f = b.calculator.get_currency_json_tauri](Args, Ctx c) { return to_reply(f(c.state)); }},
      {"get_list_installed_apps", Async,
       [f = b.installed_apps.get_list_installed_apps](Args, Ctx c) { return to_reply(f(c.state)); }},
      {"launch_app", Async,
       [f = b.installed_apps.launch_app](Args a, Ctx) { return call(f, a.text_without_nul("someId")); }},
      {"get_all_processes", Async, [f = b.processes.get_all_processes](Args, Ctx) { return to_reply(f()); }},
      {"stop_process_with_label", Async,
       [f = b.processes.stop_process_with_label](Args a, Ctx) { return call(f, a.text("label")); }},
      {"open_file_with_powershell", Async,
       [f = b.processes.open_file_with_powershell](Args a, Ctx) {
         return call(f, a.text_without_nul("filePathToOpen"));
       }},
      {"search", Async,
       [f = b.file_search.search](Args a, Ctx) {
         // An absent or null option counts as pulled, with an empty optional inside, so it does
         // not stop the search; a wrong type does.
         return call(f, a.text("kw"), a.optional_bool("isDirOpt"), a.optional_text("extOpt"));
       }},
  };
}

std::vector<Command> sync_commands(const CommandBodies& b) {
  // A shorthand while the table is built; the closures keep no reference to it.
  const SystemCommands& s = b.system;
  return {
      {"get_clipboard_data", Sync, [f = b.clipboard.get_clipboard_data](Args, Ctx) { return to_reply(f()); }},
      {"select_clipboard_item", Sync,
       [f = b.clipboard.select_clipboard_item](Args a, Ctx) { return call(f, a.usize("clipboardItemIndex")); }},
      {"winreg_set", Sync,
       [f = s.winreg_set](Args a, Ctx) {
         return call(f, a.text_without_nul("subKey"), a.text_without_nul("setKey"), a.text_without_nul("value"));
       }},
      {"winreg_get", Sync,
       [f = s.winreg_get](Args a, Ctx) {
         return call(f, a.text_without_nul("subKey"), a.text_without_nul("value"));
       }},
      {"winreg_delete", Sync,
       [f = s.winreg_delete](Args a, Ctx) {
         return call(f, a.text_without_nul("subKey"), a.text_without_nul("setKey"));
       }},
      {"power_windows", Sync, [f = s.power_windows](Args a, Ctx) { return call(f, a.text("action")); }},
      {"search_google", Sync, [f = s.search_google](Args a, Ctx) { return call(f, a.text("query")); }},
      {"open_project_on_vscode", Sync,
       [f = s.open_project_on_vscode](Args a, Ctx) { return call(f, a.text_without_nul("pathForCode")); }},
      {"write_config", Sync,
       [f = s.write_config](Args a, Ctx c) {
         // `handle` is called inside the lambda, so a missing `content` is answered before a
         // missing handle can throw.
         return call([&](std::string content) { return f(content, handle(c)); }, a.text("content"));
       }},
      {"read_config", Sync, [f = s.read_config](Args, Ctx c) { return to_reply(f(handle(c))); }},
      {"get_this_binary", Sync, [f = s.get_this_binary](Args, Ctx) { return binary_path_reply(f()); }},
      {"hide_window", Sync, [f = b.window.hide_window](Args, Ctx c) { return to_reply(f(handle(c))); }},
      {"show_window", Sync, [f = b.window.show_window](Args, Ctx c) { return to_reply(f(handle(c))); }},
  };
}

}  // namespace

std::vector<Command> build_command_table(const CommandBodies& bodies) {
  std::vector<Command> table = async_commands(bodies);
  // Names must differ across both lists, because the dispatcher's lookup returns the first match.
  for (Command& command : sync_commands(bodies)) table.push_back(std::move(command));
  return table;
}

}  // namespace quelto::commands
