// What one message from the page costs, taken through `PageBridge::handle`
// with the real command table, dispatcher, page store and file-backed
// registry behind it:
// - the main thread's longest hold (the bridge's handling of the message, or
//   the delivery of its answer) for a command carrying a long text and for a
//   stored value of numbers, at 10, 50 and 100 MB and at the longest message
//   the bridge reads, and for the most values it reads in one message;
// - the time of a registry call from the page (`winreg_get`, `winreg_set`),
//   answer included, after keys at the registry's depth limit were created,
//   and while the page's web requests hang on a server that never answers;
// - the main thread's hold for objects of many keys: stored, sent as a web
//   request's headers, converted to the DOM, read from the store's file at
//   start, and for the page's save of a full store.
// Each figure is the iteration's own time (manual time), in milliseconds.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "common/json/reader.h"
#include "src/app/app_state.h"
#include "src/app/calculator_seat.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/commands/system_commands.h"
#include "src/db/connection.h"
#include "src/platform/known_folders_fake.h"
#include "src/platform/registry_linux.h"
#include "src/platform/system_platform.h"
#include "src/shell/page_bridge.h"
#include "src/shell/window_handlers.h"
#include "src/tests/shell/fake_window_host.h"
#include "src/tests/shell/silent_loopback_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quelto::shell::BridgeJson;
using quelto::shell::BridgeReply;

constexpr size_t kMB = size_t{1} << 20;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "quelto-bridge-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

// The bridge as the shell builds it; the calling thread plays the main
// thread, whose tasks queue up until `until_answered` runs them.
class BridgeRig {
 public:
  explicit BridgeRig(std::vector<std::string> http_scope = {}, size_t workers = 2) : workers_(workers) {
    folders_.data = dir_ / "data";
    folders_.roaming = dir_ / "roaming";
    quelto::platform::SystemPlatform view{.registry = &registry_, .folders = &folders_, .out = &out_, .err = &out_};
    bodies_ = quelto::commands::stand_in_bodies();
    bodies_.system = quelto::commands::system_commands(view);
    quelto::shell::register_window_commands(bodies_);
    dispatcher_.emplace(bodies_, state_, pool_);
    bridge_.emplace(quelto::shell::BridgeParts{
        .dispatcher = *dispatcher_,
        .app = window_,
        .window = window_,
        .store = store_,
        .updater = updater_,
        .on_worker = [this](quelto::shell::Task t) { workers_.submit(std::move(t)); },
        .on_main =
            [this](quelto::shell::Task t) {
              std::lock_guard lock(mutex_);
              main_.push_back(std::move(t));
              ready_.notify_one();
            },
        .register_shortcut = [](const std::string&) -> std::expected<void, std::string> { return {}; },
        .write_clipboard = [](const std::string&) { return true; },
        .relaunch = [] {},
        .page_painted = nullptr,
        .version = "0.0.28",
        .page_settings = BridgeJson::object(),
        .http_scope = std::move(http_scope),
    });
  }
  ~BridgeRig() {
    bridge_.reset();
    dispatcher_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const fs::path& data_dir() const { return *folders_.data; }
  quelto::shell::PageStore& store() { return store_; }

  // Hands `message` to the bridge and returns at once: the main thread's
  // hold is the time `handle` took; the answer lands in the box later.
  struct Sent {
    double hold_ms = 0;
    std::shared_ptr<std::optional<BridgeReply>> box = std::make_shared<std::optional<BridgeReply>>();
  };
  Sent send(const std::string& message) {
    Sent sent;
    const auto started = Clock::now();
    bridge_->handle(message, [box = sent.box](BridgeReply r) { *box = std::move(r); });
    sent.hold_ms = ms_since(started);
    return sent;
  }

  struct Hold {
    double longest_ms = 0;
    double total_ms = 0;  // from the message to its answer
    BridgeReply reply;
  };

  // Posts `message` and runs the main thread's tasks until it is answered.
  Hold post(const std::string& message) {
    Hold hold;
    std::optional<BridgeReply> reply;
    const auto started = Clock::now();
    bridge_->handle(message, [&](BridgeReply r) { reply = std::move(r); });
    hold.longest_ms = ms_since(started);
    while (!reply) {
      quelto::shell::Task task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !main_.empty(); });
        task = std::move(main_.front());
        main_.pop_front();
      }
      const auto ran = Clock::now();
      task();
      hold.longest_ms = std::max(hold.longest_ms, ms_since(ran));
    }
    hold.total_ms = ms_since(started);
    hold.reply = std::move(*reply);
    return hold;
  }

 private:
  static double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  fs::path dir_ = make_temp_dir();
  quelto::platform::FakeKnownFolders folders_;
  quelto::platform::FileRegistry registry_{folders_, nullptr};
  std::ostringstream out_;
  quelto::app::AppState state_{std::move(*quelto::db::Connection::open((dir_ / "store.sqlite").string())),
                               quelto::app::build_calculator()};
  // Before the workers: a task that ends while they are joined still queues
  // its answer here.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<quelto::shell::Task> main_;
  quelto::app::TaskPool pool_{2};
  quelto::app::TaskPool workers_;
  quelto::commands::CommandBodies bodies_;
  std::optional<quelto::commands::CommandDispatcher> dispatcher_;
  quelto::shell::FakeWindow window_;
  quelto::shell::PageStore store_{dir_ / quelto::shell::kPageStoreFile};
  quelto::shell::Updater updater_{quelto::shell::UpdaterOptions{}};
  std::optional<quelto::shell::PageBridge> bridge_;
};

std::string invoke(std::string_view name, const BridgeJson& args) {
  return BridgeJson{{"channel", "command"}, {"op", "invoke"}, {"name", name}, {"args", args}}.dump();
}

// A command whose one text argument makes the message `bytes` long.
std::string long_command(size_t bytes) {
  const size_t envelope = invoke("search", {{"kw", ""}}).size();
  return invoke("search", {{"kw", std::string(bytes > envelope ? bytes - envelope : 0, 'k')}});
}

// A stored value of `count` small numbers ("[0,0,...]"), the most values a
// message of its length can carry.
std::string stored_numbers(size_t count) {
  std::string message = R"({"channel":"store","op":"set","key":"k","value":[0)";
  message.reserve(message.size() + 2 * count + 2);
  for (size_t i = 1; i < count; ++i) message += ",0";
  return message + "]}";
}

std::string numbers_to_store(size_t bytes) { return stored_numbers((bytes - 50) / 2); }

size_t largest_message() { return quelto::shell::kMaxMessageBytes; }

// The iteration's time is its longest hold; `max_hold_ms` is the longest of
// all iterations (the first one's memory is new to the process, and costs
// most), `answer_ms` the time to the last answer.
void report(benchmark::State& state, const BridgeRig::Hold& hold) {
  state.SetIterationTime(hold.longest_ms / 1000);
  state.counters["max_hold_ms"] = std::max(static_cast<double>(state.counters["max_hold_ms"]), hold.longest_ms);
  state.counters["answer_ms"] = hold.total_ms;
  state.SetLabel(hold.reply ? "answered" : hold.reply.error().substr(0, 60));
}

template <class Make>
void message_hold(benchmark::State& state, Make make) {
  BridgeRig rig;
  const size_t bytes = state.range(0) ? static_cast<size_t>(state.range(0)) * kMB : largest_message();
  const std::string message = make(bytes);
  for (auto _ : state) report(state, rig.post(message));
  state.counters["message_MB"] = static_cast<double>(message.size()) / kMB;
}

void BM_LongCommandHold(benchmark::State& state) { message_hold(state, long_command); }
void BM_StoredNumbersHold(benchmark::State& state) { message_hold(state, numbers_to_store); }

// Sizes in MB; 0 is the longest message the bridge reads.
BENCHMARK(BM_LongCommandHold)
    ->Arg(0)->Arg(10)->Arg(50)->Arg(100)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredNumbersHold)
    ->Arg(0)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The most values the bridge reads in one message (the object's own marks
// and the array's `[` take nine of them), as numbers and as the page's
// snippets: the costliest messages it reads.
void BM_ValuesAtTheBoundHold(benchmark::State& state) {
  BridgeRig rig;
  const size_t values = quelto::shell::kMaxMessageValues - 9 + 1;
  std::string message;
  if (state.range(0) == 0) {
    message = stored_numbers(values);
  } else {
    // Ten marks around the list; {"name":"n","snippet":"s","keyword":"k"}
    // and its `,` take seven.
    BridgeJson snippets = BridgeJson::array();
    for (size_t i = 0; i < (quelto::shell::kMaxMessageValues - 10) / 7; ++i)
      snippets.push_back({{"name", "n"}, {"snippet", "s"}, {"keyword", "k"}});
    message =
        BridgeJson{{"channel", "store"}, {"op", "set"}, {"key", "snippets"}, {"value", {{"values", snippets}}}}.dump();
  }
  for (auto _ : state) report(state, rig.post(message));
  state.counters["message_MB"] = static_cast<double>(message.size()) / kMB;
}
// 0: numbers, 1: snippets
BENCHMARK(BM_ValuesAtTheBoundHold)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key path of `depth` parts, each `name_chars` long, under its own first part.
std::string deep_key(int tree, size_t depth, size_t name_chars) {
  std::string path = "Software" + std::to_string(tree);
  for (size_t i = 1; i < depth; ++i) path += "\\" + std::string(name_chars, static_cast<char>('a' + i % 26));
  return path;
}

// Registry calls from the page after `state.range(0)` keys of 512 parts (the
// depth limit), of `state.range(1)` characters each, were created through it:
// a read or a change of the sign-in value, answer included. `create_ms` is
// the longest creation of a deep key, `deep_get_ms` a read of the value of
// the last one, `hive_KB` the size of the hive file; at 30 keys of the
// longest names the hive reaches its bound and later keys are refused.
void registry_calls(benchmark::State& state, bool set) {
  BridgeRig rig;
  const size_t name_chars = static_cast<size_t>(state.range(1));
  double create_ms = 0;
  std::string deepest;
  for (int tree = 0; tree < state.range(0); ++tree) {
    const std::string key = deep_key(tree, quelto::platform::kMaxKeyDepth, name_chars);
    const auto made = rig.post(invoke("winreg_set", {{"subKey", key}, {"setKey", "v"}, {"value", "x"}}));
    create_ms = std::max(create_ms, made.total_ms);
    if (made.reply == BridgeReply("success")) deepest = key;
  }
  if (!deepest.empty()) {
    const auto read = rig.post(invoke("winreg_get", {{"subKey", deepest}, {"value", "v"}}));
    if (read.reply != BridgeReply("x")) return state.SkipWithError("the deep value reads wrong");
    state.counters["deep_get_ms"] = read.total_ms;
  }
  const std::string run_key(quelto::platform::kRunKeyPath);
  const std::string call =
      set ? invoke("winreg_set", {{"subKey", run_key}, {"setKey", "quelto"}, {"value", "/opt/quelto"}})
          : invoke("winreg_get", {{"subKey", run_key}, {"value", "quelto"}});
  for (auto _ : state) {
    const auto hold = rig.post(call);
    state.SetIterationTime(hold.total_ms / 1000);
  }
  state.counters["create_ms"] = create_ms;
  std::error_code ec;
  const auto hive = fs::file_size(rig.data_dir() / "registry" / "current_user.json", ec);
  state.counters["hive_KB"] = ec ? 0 : static_cast<double>(hive) / 1024;
}

void BM_RegistryGet(benchmark::State& state) { registry_calls(state, false); }
void BM_RegistrySet(benchmark::State& state) { registry_calls(state, true); }

// {deep keys, characters per part}
BENCHMARK(BM_RegistryGet)
    ->Args({0, 1})->Args({1, 1})->Args({4, 1})->Args({1, 255})->Args({30, 255})
    ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistrySet)
    ->Args({0, 1})->Args({1, 1})->Args({4, 1})->Args({1, 255})->Args({30, 255})
    ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Web requests that hang

std::string page_request(const std::string& url, const BridgeJson& headers = BridgeJson::object()) {
  return BridgeJson{{"channel", "http"},
                    {"op", "request"},
                    {"request", {{"url", url}, {"method", "GET"}, {"headers", headers}}}}
      .dump();
}

// A registry read from the page, answer included, while `state.range(0)`
// requests from the page wait on a server that never answers, with the
// shell's number of workers. `refused` counts the requests the bridge turned
// away at once.
void BM_CommandWhileRequestsHang(benchmark::State& state) {
  quelto::testing::SilentLoopbackServer silent;
  BridgeRig hanging({silent.base_url() + "/*"}, quelto::app::TaskPool::default_size());
  double refused = 0;
  for (int i = 0; i < state.range(0); ++i) {
    const auto sent = hanging.send(page_request(silent.base_url() + "/complete/search?q=" + std::to_string(i)));
    if (sent.box->has_value()) ++refused;
  }
  const std::string call =
      invoke("winreg_get", {{"subKey", std::string(quelto::platform::kRunKeyPath)}, {"value", "quelto"}});
  for (auto _ : state) {
    const auto hold = hanging.post(call);
    state.SetIterationTime(hold.total_ms / 1000);
    state.SetLabel(hold.reply ? "answered" : hold.reply.error().substr(0, 60));
  }
  state.counters["refused"] = refused;
}
BENCHMARK(BM_CommandWhileRequestsHang)->Arg(5)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Objects of many keys

// An object of `count` members named "k0", "k1", ... padded to `key_chars`
// characters, each holding 0.
std::string many_keys(size_t count, size_t key_chars) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) {
    std::string key = "k" + std::to_string(i);
    if (key.size() < key_chars) key.append(key_chars - key.size(), 'x');
    text += (i ? ",\"" : "\"") + key + "\":0";
  }
  return text + "}";
}

// The most members one stored object can have in a message: the envelope's
// marks and the object's own `{` take nine of the bridge's value count.
constexpr size_t kMostMembers = (quelto::shell::kMaxMessageValues - 9) / 2;

// The main thread's longest hold for a stored object of {members, key
// characters}.
void BM_ManyKeysStoreSetHold(benchmark::State& state) {
  BridgeRig rig;
  const std::string message = R"({"channel":"store","op":"set","key":"k","value":)" +
                              many_keys(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1))) +
                              "}";
  for (auto _ : state) report(state, rig.post(message));
  state.counters["message_KB"] = static_cast<double>(message.size()) / 1024;
}
BENCHMARK(BM_ManyKeysStoreSetHold)
    ->Args({kMostMembers, 6})->Args({kMostMembers, 60})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main thread's hold for a page request with {headers, allowed}: the
// allowed one goes to a server that never answers, the other is refused by
// its address.
void BM_ManyHeadersHold(benchmark::State& state) {
  quelto::testing::SilentLoopbackServer silent;
  BridgeRig rig({silent.base_url() + "/*"});
  BridgeJson headers = BridgeJson::object();
  for (int64_t i = 0; i < state.range(0); ++i) headers["X-H" + std::to_string(i)] = "v";
  const std::string url = state.range(1) ? silent.base_url() + "/complete" : "http://127.0.0.2:9/complete";
  const std::string message = page_request(url, headers);
  for (auto _ : state) {
    const auto sent = rig.send(message);
    state.SetIterationTime(sent.hold_ms / 1000);
    state.SetLabel(!sent.box->has_value() ? "sent" : **sent.box ? "answered" : (*sent.box)->error().substr(0, 60));
  }
  state.counters["message_KB"] = static_cast<double>(message.size()) / 1024;
}
BENCHMARK(BM_ManyHeadersHold)
    ->Args({kMostMembers - 8, 1})->Args({kMostMembers - 8, 0})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Converting a read object of `state.range(0)` members to the DOM the
// bridge and the store keep.
void BM_ManyKeysToDom(benchmark::State& state) {
  const auto value = quelto::json::parse(many_keys(static_cast<size_t>(state.range(0)), 6));
  if (!value) return state.SkipWithError("the object does not read");
  for (auto _ : state) {
    const auto started = Clock::now();
    auto dom = quelto::json::to_nlohmann(*value);
    benchmark::DoNotOptimize(dom);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}
BENCHMARK(BM_ManyKeysToDom)->Arg(16'378)->Arg(163'780)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A store file of {objects, members each}: 48 objects of 16,378 members
// (176 KB each, 8.2 MB in all) are what the store holds at its bound.
std::string store_file_text(size_t objects, size_t members) {
  const std::string object = many_keys(members, 6);
  std::string text = "{";
  for (size_t i = 0; i < objects; ++i) text += (i ? ",\"o" : "\"o") + std::to_string(i) + "\":" + object;
  return text + "}";
}

// Reading the store file at start, on the main thread before the window is
// built; `file_MB` is the file's size.
void BM_PageStoreLoad(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  const fs::path file = dir / quelto::shell::kPageStoreFile;
  const std::string text = store_file_text(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  std::ofstream(file, std::ios::binary) << text;
  for (auto _ : state) {
    const auto started = Clock::now();
    quelto::shell::PageStore store(file);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    state.SetLabel(store.load_problem() ? store.load_problem()->substr(0, 60) : "loaded");
  }
  state.counters["file_MB"] = static_cast<double>(text.size()) / kMB;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_PageStoreLoad)
    ->Args({48, 16'378})->Args({1, 163'780})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main thread's longest hold for the page's save of a full store
// (objects of 16,378 members until the store refuses one); `answer_ms` is
// the time to its answer.
void BM_PageStoreSaveHold(benchmark::State& state) {
  BridgeRig rig;
  const auto object = quelto::json::parse(many_keys(16'378, 6));
  if (!object) return state.SkipWithError("the object does not read");
  const BridgeJson dom = quelto::json::to_nlohmann(*object);
  for (int i = 0; rig.store().set("o" + std::to_string(i), dom); ++i) {
  }
  for (auto _ : state) report(state, rig.post(R"({"channel":"store","op":"save"})"));
  std::error_code ec;
  state.counters["file_MB"] =
      static_cast<double>(fs::file_size(rig.data_dir().parent_path() / quelto::shell::kPageStoreFile, ec)) / kMB;
}
BENCHMARK(BM_PageStoreSaveHold)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
