// The page's side door into the program: every message the page posts to
// the handler "quelto" ({channel, op, ...}) is routed here and answered
// exactly once. Commands go to the command table off the main thread, the
// window commands excepted (async commands are queued from the main thread,
// in the page's order, and run on their workers); window, shortcut,
// clipboard and store
// operations run on the main thread; network, update checks and installs
// run on a worker. Every answer is delivered on the main thread. A message
// longer than `kMaxMessageBytes` is refused from its length alone; one
// nested deeper than the strict JSON reader's limit, or of more than
// `kMaxMessageValues` values, from a count of its brackets and marks; any
// other is read once, on the main thread, by the strict JSON reader. The
// page's HTTP requests stay inside their scope at every redirect and never
// set the headers that steer the connection.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/page_store.h"
#include "src/shell/updater.h"
#include "src/shell/window_host.h"

namespace quelto::app {
class AppHandle;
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
};

class PageBridge {
 public:
  explicit PageBridge(BridgeParts parts);

  // On the main thread: one message as the page posted it, as JSON text.
  // `answer` is called exactly once, on the main thread.
  void handle(std::string_view message, BridgeAnswer answer);

 private:
  void command(json::Value& message, BridgeAnswer answer);
  BridgeReply window(std::string_view op);
  void http(const json::Value& message, BridgeAnswer answer);
  void updater(std::string_view op, BridgeAnswer answer);
  BridgeReply store(std::string_view op, json::Value& message);

  // Runs `work` on a worker and answers on the main thread.
  void answer_from_worker(std::function<BridgeReply()> work, BridgeAnswer answer);

  BridgeParts parts_;
};

// Whether `url` falls under one of the patterns: a pattern ending in "*"
// covers every address that begins with what precedes it.
bool in_http_scope(std::string_view url, const std::vector<std::string>& scope);

// "Alt+Space" in the key names of the X11 shortcut library ("<Alt>space").
std::string x11_accelerator(std::string_view accelerator);

}  // namespace quelto::shell
