// The page's side door into the program: every message the page posts to
// the handler "quelto" ({channel, op, ...}) is routed here and answered
// exactly once. Commands go to the command table off the main thread, the
// window commands excepted (async commands are queued from the main thread,
// in the page's order, and run on their workers); window, shortcut,
// clipboard and store operations run on the main thread (the store's reading
// of its file and its writing of saves on its own thread); the page's web
// requests, update checks and installs run on threads of the bridge's own,
// never on the command workers, so a server that does not answer holds no
// command. Every answer is delivered on the main thread. A message
// longer than `kMaxMessageBytes` is refused from its length alone; one
// nested deeper than the strict JSON reader's limit, or of more than
// `kMaxMessageValues` values, from a count of its brackets and marks; any
// other is read once, on the main thread, by the strict JSON reader. The
// page's HTTP requests stay inside their scope at every redirect and never
// set the headers that steer the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/page_store.h"
#include "src/shell/updater.h"
#include "src/shell/window_host.h"

namespace quelto::app {
class AppHandle;
class TaskPool;
}
namespace quelto::json {
struct Value;
}
namespace quelto::commands {
class CommandDispatcher;
}

namespace quelto::shell {

// What the bridge reads of one message, on the main thread: at most the
// largest text a command or the store takes (1 MB, see `kMaxPageStoreValue`)
// with room for the message around it, and at most `kMaxMessageValues`
// values and keys, counted by the marks that open or separate them (`[`,
// `{`, `,` and `:` outside strings). Each value read costs memory and time
// that a byte does not, so both bound how long a message holds the window:
// a few tens of milliseconds at most.
inline constexpr size_t kMaxMessageBytes = kMaxPageStoreValue + (size_t{64} << 10);
inline constexpr size_t kMaxMessageValues = size_t{1} << 15;

// The page's web requests (and update checks and installs) in flight at once.
// Each has its own thread from the moment it is taken, so none waits behind
// another; one more is refused at once. The page sends a suggestion request
// a second at most while the user types, and a few analytics events: eight
// cover a service that takes its full time limit to fail, and past them the
// page hears at once rather than minutes later.
inline constexpr size_t kMaxPageRequests = 8;
inline constexpr std::chrono::milliseconds kPageRequestTimeout = std::chrono::seconds(30);

using BridgeJson = nlohmann::ordered_json;
using BridgeReply = std::expected<BridgeJson, std::string>;
using BridgeAnswer = std::function<void(BridgeReply)>;
using Task = std::function<void()>;

// What the bridge reaches; all owned by the shell and outliving it.
struct BridgeParts {
  commands::CommandDispatcher& dispatcher;
  app::AppHandle& app;
  WindowHost& window;
  PageStore& store;
  Updater& updater;
  // Runs a task on a worker, and on the main thread.
  std::function<void(Task)> on_worker;
  std::function<void(Task)> on_main;
  // Registers a global shortcut in the page's form ("Alt+Space").
  std::function<std::expected<void, std::string>(const std::string& accelerator)> register_shortcut;
  std::function<bool(const std::string& text)> write_clipboard;
  std::function<void()> relaunch;
  // The first-paint notice of the shell's own page script.
  std::function<void()> page_painted;
  std::string version;
  BridgeJson page_settings;  // {analyticsAddress, analyticsToken, makerServiceUrl, suggestionServiceUrl}
  // Address patterns ("http://h/api/*") the page may send requests to.
  std::vector<std::string> http_scope;
  // How long one of the page's requests may take, and how many may be in flight.
  std::chrono::milliseconds http_timeout = kPageRequestTimeout;
  size_t max_requests = kMaxPageRequests;
};

class PageBridge {
 public:
  explicit PageBridge(BridgeParts parts);
  // Stops the page's requests in flight (they answer that the program is
  // stopping) and waits for their threads.
  ~PageBridge();

  // On the main thread: one message as the page posted it, as JSON text.
  // `answer` is called exactly once, on the main thread.
  void handle(std::string_view message, BridgeAnswer answer);

 private:
  void command(json::Value& message, BridgeAnswer answer);
  BridgeReply window(std::string_view op);
  void http(const json::Value& message, BridgeAnswer answer);
  void updater(std::string_view op, BridgeAnswer answer);
  void store(std::string_view op, json::Value& message, BridgeAnswer answer);

  // Runs `work` on a request thread and answers on the main thread; refuses
  // at once when `max_requests` are in flight.
  void answer_from_request_thread(std::function<BridgeReply(std::stop_token)> work, BridgeAnswer answer);

  BridgeParts parts_;
  std::stop_source stop_requests_;
  std::atomic<size_t> requests_in_flight_{0};
  std::unique_ptr<app::TaskPool> request_threads_;  // last: joined before the rest goes
};

// Whether `url` falls under one of the patterns: a pattern ending in "*"
// covers every address that begins with what precedes it.
bool in_http_scope(std::string_view url, const std::vector<std::string>& scope);

// "Alt+Space" in the key names of the X11 shortcut library ("<Alt>space").
std::string x11_accelerator(std::string_view accelerator);

}  // namespace quelto::shell
