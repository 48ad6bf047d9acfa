/*
 * Sends named commands with JSON arguments through the dispatcher and checks the reply as well as
 * the body call behind it. The bodies are fakes that note their arguments and return fixed values,
 * so the tests cover name lookup, argument reading, the shape of replies and the handling of
 * errors, not the real work. Some commands run on the task pool and others on the calling thread.
 * The helpers therefore wait on a future for the reply, and the call record is guarded by a lock.
 * A body notes its call before it returns, so the record is complete once the reply is there.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/shell.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"

namespace quelto::commands {
namespace {

// Records each body call as "name(arg, ...)" so a case can check that the
// body ran with the pulled arguments, or did not run at all.
class Calls {
 public:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so each table case sees only the calls it caused itself.
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Absence is written as "none" and not as "false", so a case can tell a missing flag from one that
// was given as false.
std::string opt(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "none"; }
std::string opt(const std::optional<std::string>& v) { return v ? *v : "none"; }

class FakeHandle final : public app::AppHandle {
 public:
  std::string_view identifier() const override { return "com.quelto.dev"; }
};

// The returned bodies hold a reference to calls, so it has to outlive them and each dispatcher
// that keeps a copy. Between them they return lists, texts, objects, null, nothing and an error,
// which lets the table check how each of these appears in a reply.
CommandBodies recording_bodies(Calls& calls) {
  CommandBodies b;
  b.calculator.do_calc = [&](const std::string& q, app::AppState&) -> BodyResult<std::vector<std::string>> {
    calls.add("do_calc(" + q + ")");
    return std::vector<std::string>{"3", "+"};
  };
  b.calculator.get_currency_json_tauri = [&](app::AppState&) -> BodyResult<std::string> {
    calls.add("get_currency_json_tauri()");
    return "[]";
  };
  b.installed_apps.get_list_installed_apps = [&](app::AppState&) -> BodyResult<Json> {
    calls.add("get_list_installed_apps()");
    return Json::array();
  };
  b.installed_apps.launch_app = [&](const std::string& id) -> BodyResult<void> {
    calls.add("launch_app(" + id + ")");
    return {};
  };
  b.processes.get_all_processes = [&]() -> BodyResult<std::string> {
    calls.add("get_all_processes()");
    return "Id : 1";
  };
  b.processes.stop_process_with_label = [&](const std::string& label) -> BodyResult<std::string> {
    calls.add("stop_process_with_label(" + label + ")");
    // An empty text is still a text and reaches the page as "", unlike a body without a result,
    // which is answered with null.
    return "";
  };
  b.processes.open_file_with_powershell = [&](const std::string& path) -> BodyResult<void> {
    calls.add("open_file_with_powershell(" + path + ")");
    return {};
  };
  b.file_search.search = [&](const std::string& kw, std::optional<bool> dir,
                             std::optional<std::string> ext) -> BodyResult<Json> {
    calls.add("search(" + kw + ", " + opt(dir) + ", " + opt(ext) + ")");
    return Json{{"file_view", Json::array()}, {"tokenized", kw}};
  };
  b.clipboard.get_clipboard_data = [&]() -> BodyResult<Json> {
    calls.add("get_clipboard_data()");
    // An explicit JSON null looks the same to the page as the reply of a body that returns
    // nothing: both arrive as "ok null".
    return Json(nullptr);
  };
  b.clipboard.select_clipboard_item = [&](size_t i) -> BodyResult<void> {
    calls.add("select_clipboard_item(" + std::to_string(i) + ")");
    return {};
  };
  b.system.winreg_set = [&](const std::string& k, const std::string& n, const std::string& v) -> BodyResult<std::string> {
    calls.add("winreg_set(" + k + ", " + n + ", " + v + ")");
    return "success";
  };
  b.system.winreg_get = [&](const std::string& k, const std::string& n) -> BodyResult<std::string> {
    calls.add("winreg_get(" + k + ", " + n + ")");
    // The system's message is returned as an ordinary value, so the page receives it as a success
    // and not as an error.
    return "The system cannot find the file specified. (os error 2)";
  };
  b.system.winreg_delete = [&](const std::string& k, const std::string& n) -> BodyResult<std::string> {
    calls.add("winreg_delete(" + k + ", " + n + ")");
    return "success";
  };
  b.system.power_windows = [&](const std::string& a) -> BodyResult<void> {
    calls.add("power_windows(" + a + ")");
    return {};
  };
  b.system.search_google = [&](const std::string& q) -> BodyResult<void> {
    calls.add("search_google(" + q + ")");
    return {};
  };
  b.system.open_project_on_vscode = [&](const std::string& p) -> BodyResult<void> {
    calls.add("open_project_on_vscode(" + p + ")");
    return {};
  };
  b.system.write_config = [&](const std::string& content, app::AppHandle& app) -> BodyResult<void> {
    // The identifier is noted to show that the handle passed with the invocation reached the body;
    // it does not come from the page's arguments.
    calls.add("write_config(" + content + ", " + std::string(app.identifier()) + ")");
    // The one recording body that fails: its call is noted and its message must arrive unchanged
    // as the error.
    return std::unexpected("couldn't write file because: read-only");
  };
  b.system.read_config = [&](app::AppHandle& app) -> BodyResult<std::string> {
    calls.add("read_config(" + std::string(app.identifier()) + ")");
    return "cfg";
  };
  b.system.get_this_binary = [&]() -> BodyResult<std::string> {
    calls.add("get_this_binary()");
    return "/usr/bin/quelto";
  };
  b.window.hide_window = [&](app::AppHandle&) -> BodyResult<void> {
    calls.add("hide_window()");
    return {};
  };
  b.window.show_window = [&](app::AppHandle&) -> BodyResult<void> {
    calls.add("show_window()");
    return {};
  };
  return b;
}

class Dispatch : public ::testing::Test {
 protected:
  // Dispatches and waits for the one reply: "ok <json>" or "error <text>".
  std::string call(const std::string& name, const std::string& args_json) {
    auto args = json::parse(args_json);
    // Reports a badly written test argument together with its text, since the dispatcher takes
    // parsed JSON and not a string.
    EXPECT_TRUE(args) << args_json;
    // The promise is shared because the callback may be copied, which a promise cannot be. Sharing
    // also keeps it alive for as long as some copy of the callback exists.
    auto promise = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = promise->get_future();
    dispatcher_.dispatch_command(
        Invocation{name, *args, &handle_, Responder([promise](Reply r) { promise->set_value(std::move(r)); })});
    // Waits without a time limit, so a command that never settles its responder shows up as a
    // hanging test and not as a failed check.
    const Reply r = reply.get();
    return r ? "ok " + json::write_compact(*r) : "error " + r.error();
  }

  testing::TempDir dir_;
  app::AppState state_{std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()};
  Calls calls_;
  FakeHandle handle_;
  app::TaskPool pool_{2};
  // Declared last because it uses calls_, state_ and pool_. It is built after them and destroyed
  // before them.
  CommandDispatcher dispatcher_{recording_bodies(calls_), state_, pool_};
};

// One row of the command table: what is sent, which body call must be recorded, and the reply as
// call() writes it.
struct Case {
  std::string command;
  std::string args;
  std::string call;   // the body call, "" when the body must not run
  std::string reply;  // "ok <json>" or "error <text>"
};

// The reply expected when a required key is absent. For "kw" and "search" it ends in "command
// search missing required key kw", so the key and the command each appear twice.
std::string missing(const std::string& key, const std::string& command) {
  return "error invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}

// The reply expected when a key is present but has the wrong kind of value. It opens like the one
// for a missing key and then gives the cause reported by the JSON conversion.
std::string mismatch(const std::string& key, const std::string& command, const std::string& cause) {
  return "error invalid args `" + key + "` for command `" + command + "`: " + cause;
}

TEST_F(Dispatch, EveryCommandAndItsArguments) {
  // The rows with an empty call matter as much as the others: when a name or an argument is
  // refused, the body must not run. Arguments given as an array count as having no keys, so "[]"
  // is answered with the first missing key. For an index, 1.0 is refused although it is whole,
  // while 18446744073709551615, the largest 64-bit value, is accepted.
  const Case cases[] = {
      // Each of the 21 commands, extra keys ignored.
      {"do_calc", R"({"queryStr":"1+2","extra":1})", "do_calc(1+2)", R"(ok ["3","+"])"},
      {"get_currency_json_tauri", "{}", "get_currency_json_tauri()", R"(ok "[]")"},
      {"get_list_installed_apps", "{}", "get_list_installed_apps()", "ok []"},
      {"launch_app", R"({"someId":"org.x.App"})", "launch_app(org.x.App)", "ok null"},
      {"get_all_processes", "{}", "get_all_processes()", R"(ok "Id : 1")"},
      {"stop_process_with_label", R"({"label":"vim"})", "stop_process_with_label(vim)", R"(ok "")"},
      {"open_file_with_powershell", R"({"filePathToOpen":"/a b"})", "open_file_with_powershell(/a b)", "ok null"},
      {"search", R"({"kw":"rep"})", "search(rep, none, none)", R"(ok {"file_view":[],"tokenized":"rep"})"},
      {"get_clipboard_data", "{}", "get_clipboard_data()", "ok null"},
      {"select_clipboard_item", R"({"clipboardItemIndex":0})", "select_clipboard_item(0)", "ok null"},
      {"winreg_set", R"({"subKey":"S","setKey":"quelto","value":"/bin/q"})", "winreg_set(S, quelto, /bin/q)",
       R"(ok "success")"},
      {"winreg_get", R"({"subKey":"S","value":"quelto"})", "winreg_get(S, quelto)",
       R"x(ok "The system cannot find the file specified. (os error 2)")x"},
      {"winreg_delete", R"({"subKey":"S","setKey":"quelto"})", "winreg_delete(S, quelto)", R"(ok "success")"},
      {"power_windows", R"({"action":"Sleep"})", "power_windows(Sleep)", "ok null"},
      {"search_google", R"({"query":"a b&c"})", "search_google(a b&c)", "ok null"},
      {"open_project_on_vscode", R"({"pathForCode":"/src"})", "open_project_on_vscode(/src)", "ok null"},
      {"write_config", R"({"content":"x","appHandle":{}})", "write_config(x, com.quelto.dev)",
       "error couldn't write file because: read-only"},
      {"read_config", "{}", "read_config(com.quelto.dev)", R"(ok "cfg")"},
      {"get_this_binary", "{}", "get_this_binary()", R"(ok "/usr/bin/quelto")"},
      {"hide_window", "{}", "hide_window()", "ok null"},
      {"show_window", "{}", "show_window()", "ok null"},

      // Names are compared exactly.
      {"x", "{}", "", "error command x not found"},
      {"Do_calc", R"({"queryStr":"1"})", "", "error command Do_calc not found"},
      {"search ", R"({"kw":"a"})", "", "error command search  not found"},
      {"", "{}", "", "error command  not found"},

      // The first missing required key, in pulling order.
      {"do_calc", "{}", "", missing("queryStr", "do_calc")},
      {"winreg_get", R"({"value":"quelto"})", "", missing("subKey", "winreg_get")},
      {"winreg_set", R"({"subKey":"S"})", "", missing("setKey", "winreg_set")},
      {"winreg_set", R"({"subKey":"S","setKey":"k"})", "", missing("value", "winreg_set")},
      {"launch_app", "[]", "", missing("someId", "launch_app")},
      {"search", R"({"isDirOpt":true})", "", missing("kw", "search")},
      {"select_clipboard_item", "{}", "", missing("clipboardItemIndex", "select_clipboard_item")},

      // Required text: null and other kinds are type mismatches.
      {"launch_app", R"({"someId":null})", "", mismatch("someId", "launch_app", "invalid type: null, expected a string")},
      {"power_windows", R"({"action":5})", "",
       mismatch("action", "power_windows", "invalid type: integer `5`, expected a string")},
      {"winreg_get", R"({"subKey":["S"],"value":"v"})", "",
       mismatch("subKey", "winreg_get", "invalid type: sequence, expected a string")},

      // Optional arguments: absent and null are nothing; other kinds fail.
      {"search", R"({"kw":"a","isDirOpt":null,"extOpt":null})", "search(a, none, none)",
       R"(ok {"file_view":[],"tokenized":"a"})"},
      {"search", R"({"kw":"a","isDirOpt":false,"extOpt":"pdf"})", "search(a, false, pdf)",
       R"(ok {"file_view":[],"tokenized":"a"})"},
      {"search", R"({"kw":"","isDirOpt":"yes"})", "",
       mismatch("isDirOpt", "search", "invalid type: string \"yes\", expected a boolean")},
      {"search", R"({"kw":"a","isDirOpt":1})", "",
       mismatch("isDirOpt", "search", "invalid type: integer `1`, expected a boolean")},
      {"search", R"({"kw":"a","extOpt":true})", "",
       mismatch("extOpt", "search", "invalid type: boolean `true`, expected a string")},

      // Unsigned whole numbers.
      {"select_clipboard_item", R"({"clipboardItemIndex":-1})", "",
       mismatch("clipboardItemIndex", "select_clipboard_item", "invalid value: integer `-1`, expected usize")},
      {"select_clipboard_item", R"({"clipboardItemIndex":1.5})", "",
       mismatch("clipboardItemIndex", "select_clipboard_item", "invalid type: floating point `1.5`, expected usize")},
      {"select_clipboard_item", R"({"clipboardItemIndex":1.0})", "",
       mismatch("clipboardItemIndex", "select_clipboard_item", "invalid type: floating point `1.0`, expected usize")},
      {"select_clipboard_item", R"({"clipboardItemIndex":"0"})", "",
       mismatch("clipboardItemIndex", "select_clipboard_item", "invalid type: string \"0\", expected usize")},
      {"select_clipboard_item", R"({"clipboardItemIndex":null})", "",
       mismatch("clipboardItemIndex", "select_clipboard_item", "invalid type: null, expected usize")},
      {"select_clipboard_item", R"({"clipboardItemIndex":18446744073709551615})",
       "select_clipboard_item(18446744073709551615)", "ok null"},
  };
  // Collects the names that the dispatcher knows. A set is used because several rows share a
  // command, and a command should count once.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(call(c.command, c.args), c.reply);
    const std::vector<std::string> ran = calls_.take();
    // Compares the whole list, so a body that ran twice, or a second body that ran as well, fails
    // the case too.
    EXPECT_EQ(ran, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    // Unknown names such as "x" or "Do_calc" are not found and add nothing, so the final count
    // covers real commands only.
    if (dispatcher_.find(c.command)) covered.insert(c.command);
  }
  // Fails when a row for one of the commands is dropped, which the loop alone would not notice.
  EXPECT_EQ(covered.size(), 21u);
}

TEST_F(Dispatch, CommandModes) {
  // The commands that must not run on the calling thread. A name left out of this set is expected
  // to be synchronous, so a new asynchronous command has to be added here.
  const std::set<std::string> async = {"do_calc",           "get_currency_json_tauri", "get_list_installed_apps",
                                       "launch_app",        "get_all_processes",       "stop_process_with_label",
                                       "open_file_with_powershell", "search"};
  for (const Command& command : build_command_table(stand_in_bodies())) {
    // Compares both ways: a listed command must not be synchronous, and an unlisted one must be.
    EXPECT_EQ(command.mode != CommandMode::Sync, async.contains(std::string(command.name))) << command.name;
    // The calculation alone has its own lane.
    EXPECT_EQ(command.mode == CommandMode::AsyncLatest, command.name == "do_calc") << command.name;
  }
}

TEST_F(Dispatch, BinaryPathThatIsNotUtf8IsRefused) {
  CommandBodies bodies = recording_bodies(calls_);
  // The byte 0xff never occurs in UTF-8, so this path cannot be put into a JSON text as it stands.
  bodies.system.get_this_binary = []() -> BodyResult<std::string> { return std::string("/opt/q\xff/quelto"); };
  // The fixture's dispatcher already has its bodies, so a changed set needs a dispatcher of its
  // own on the same state and pool.
  CommandDispatcher dispatcher(bodies, state_, pool_);
  // No future is needed here: this command is synchronous, so the reply has been stored by the
  // time dispatch_command returns.
  std::optional<Reply> reply;
  dispatcher.dispatch_command({"get_this_binary", {}, &handle_, Responder([&](Reply r) { reply = std::move(r); })});
  // Two checks in one: a reply has arrived, and it is an error. Without both, the error() below
  // could not be read.
  ASSERT_TRUE(reply && !*reply);
  EXPECT_EQ(reply->error(), "path contains invalid UTF-8 characters");
}

TEST_F(Dispatch, FailingBodiesStillAnswer) {
  CommandBodies bodies = recording_bodies(calls_);
  // This command runs on the pool, so the exception is raised on a worker thread. It must be
  // turned into a reply there, or the waiting caller would never be answered.
  bodies.processes.get_all_processes = []() -> BodyResult<std::string> {
    throw std::runtime_error("failed to execute process");
  };
  // The same failure in a synchronous command, where the exception would otherwise travel up into
  // the caller of dispatch_command.
  bodies.system.power_windows = [](const std::string&) -> BodyResult<void> { throw std::runtime_error("boom"); };
  bodies.installed_apps.launch_app = [](const std::string&) -> BodyResult<void> {
    return std::unexpected("failed to launch app");
  };
  CommandDispatcher dispatcher(bodies, state_, pool_);
  // Does the work of the fixture's call() for the local dispatcher, but returns the raw reply so
  // that the error text can be compared without a prefix.
  auto run = [&](std::string name, std::string args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatcher.dispatch_command(
        {std::move(name), *json::parse(args), &handle_, Responder([promise](Reply r) { promise->set_value(r); })});
    return reply.get();
  };
  // A thrown exception is answered with its what() text and nothing added, so the page sees it
  // just as it sees an error that a body returned.
  EXPECT_EQ(run("get_all_processes", "{}").error(), "failed to execute process");
  EXPECT_EQ(run("power_windows", R"({"action":"Restart"})").error(), "boom");
  EXPECT_EQ(run("launch_app", R"({"someId":"x"})").error(), "failed to launch app");
}

TEST_F(Dispatch, StandInsAnswerThatTheyAreNotAvailable) {
  CommandDispatcher dispatcher(stand_in_bodies(), state_, pool_);
  std::promise<Reply> promise;
  // The required "kw" is supplied so that the answer comes from the body; without it the argument
  // check would reply first.
  dispatcher.dispatch_command({"search", *json::parse(R"({"kw":"a"})"), &handle_,
                               Responder([&](Reply r) { promise.set_value(std::move(r)); })});
  // The search runs on the pool and its callback refers to the local promise, so the test waits
  // here before leaving the scope.
  EXPECT_EQ(promise.get_future().get().error(), "command search is not available yet");
}

// Copies of a responder share one settled state. The first settle, made through the copy, reaches
// the callback; the second, made through the original, is dropped without an error, so the count
// stays at 1. The original also reports itself settled although only the copy had delivered a
// reply.
TEST(Responder, SettlesOnce) {
  int settled = 0;
  Responder responder([&](Reply) { ++settled; });
  Responder copy = responder;
  copy.settle(Json(1));
  responder.settle(std::unexpected("late"));
  EXPECT_EQ(settled, 1);
  EXPECT_TRUE(responder.settled());
}

}  // namespace
}  // namespace quelto::commands
