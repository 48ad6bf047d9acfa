#include "src/shell/page_bridge.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/app/http_client.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/shell/window_handlers.h"

namespace quelto::shell {
namespace {

constexpr std::string_view kPageBridgeLog = "app::shell";
constexpr size_t kMaxPageResponse = size_t{4} << 20;
// The strict reader's nesting limit holds for every message: deeper values
// are refused before any part of the program reads, copies or walks them.
constexpr int kMaxMessageDepth = json::ParseOptions{}.max_depth;

// What a message holds, counted without reading it: its deepest nesting of
// arrays and objects, and the marks that open or separate its values (`[`,
// `{`, `,`, `:`). Characters inside strings count for neither. Counting
// stops once either passes its limit.
struct MessageShape {
  int depth = 0;
  size_t marks = 0;
};

MessageShape message_shape(std::string_view text, int depth_limit, size_t marks_limit) {
  MessageShape shape;
  int depth = 0;
  for (size_t i = 0; i < text.size() && shape.depth <= depth_limit && shape.marks <= marks_limit; ++i) {
    switch (text[i]) {
      case '"':
        // Over the string to its closing quote; a backslash escapes the byte after it.
        i = text.find_first_of("\\\"", i + 1);
        while (i < text.size() && text[i] == '\\') i = text.find_first_of("\\\"", i + 2);
        if (i >= text.size()) return shape;
        break;
      case '[':
      case '{':
        shape.depth = std::max(shape.depth, ++depth);
        ++shape.marks;
        break;
      case ']':
      case '}': --depth; break;
      case ',':
      case ':': ++shape.marks; break;
      default: break;
    }
  }
  return shape;
}

// Headers that steer the connection or name the server rather than describe
// the request: set by the client itself, never by the page (the forbidden
// request headers of the web platform).
bool page_may_set_header(std::string_view name) {
  static constexpr std::string_view kForbidden[] = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive", "origin",
      "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"};
  static constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  std::string lower;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && kTokenMarks.find(c) == std::string_view::npos) return false;
    lower += static_cast<char>(std::tolower(byte));
  }
  if (lower.starts_with("proxy-") || lower.starts_with("sec-")) return false;
  return std::find(std::begin(kForbidden), std::end(kForbidden), lower) == std::end(kForbidden);
}

std::string text_of(const json::Value& message, std::string_view key) {
  const json::Value* found = message.find(key);
  return found && found->is_string() ? found->string : std::string();
}

// The member `key` of the message, moved out; null when absent.
json::Value take(json::Value& message, std::string_view key) {
  json::Value taken;
  for (json::Member& member : message.members)
    if (member.key == key) taken = std::move(member.value);  // the last one, as `find` gives
  return taken;
}

// The address as curl will send it (dot segments removed), or nothing.
std::optional<std::string> normalised_url(std::string_view text) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<std::string> result;
  char* out = nullptr;
  if (curl_url_set(url, CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &out, 0) == CURLUE_OK) {
    result = out;
    curl_free(out);
  }
  curl_url_cleanup(url);
  return result;
}

}  // namespace

bool in_http_scope(std::string_view url, const std::vector<std::string>& scope) {
  const auto target = normalised_url(url);
  if (!target) return false;
  // An encoded dot could still climb out of the allowed path on the server.
  std::string folded;
  for (char c : *target) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folded.find("%2e") != std::string::npos) return false;
  for (const std::string& pattern : scope) {
    if (pattern.empty()) continue;
    if (pattern.back() != '*') {
      if (normalised_url(pattern) == target) return true;
      continue;
    }
    // The prefix keeps its trailing "/" so that "http://h/api/*" never
    // covers "http://h/apiary" or "http://h.other".
    const auto prefix = normalised_url(pattern.substr(0, pattern.size() - 1));
    if (prefix && target->starts_with(*prefix)) return true;
  }
  return false;
}

std::string x11_accelerator(std::string_view accelerator) {
  std::string out;
  while (!accelerator.empty()) {
    const size_t plus = accelerator.find('+');
    std::string part(accelerator.substr(0, plus));
    accelerator = plus == std::string_view::npos ? std::string_view() : accelerator.substr(plus + 1);
    std::string lower;
    for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (accelerator.empty() && plus == std::string_view::npos) {
      // The key itself by its X11 name: "space", "a", but "F1", "Return".
      out += part.size() == 1 || lower == "space" ? lower : part;
      break;
    }
    if (lower == "alt" || lower == "option") out += "<Alt>";
    else if (lower == "ctrl" || lower == "control" || lower == "commandorcontrol" || lower == "cmdorctrl") out += "<Ctrl>";
    else if (lower == "shift") out += "<Shift>";
    else if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") out += "<Super>";
    else out += "<" + part + ">";
  }
  return out;
}

PageBridge::PageBridge(BridgeParts parts)
    : parts_(std::move(parts)), request_threads_(std::make_unique<app::TaskPool>(parts_.max_requests)) {}

PageBridge::~PageBridge() {
  stop_requests_.request_stop();
  request_threads_.reset();  // what is queued still runs, and ends at once
}

void PageBridge::answer_from_request_thread(std::function<BridgeReply(std::stop_token)> work, BridgeAnswer answer) {
  if (requests_in_flight_.fetch_add(1) >= parts_.max_requests) {
    requests_in_flight_.fetch_sub(1);
    return answer(std::unexpected("the request is refused: " + std::to_string(parts_.max_requests) +
                                  " requests are already waiting for their servers"));
  }
  request_threads_->submit([work = std::move(work), answer = std::move(answer), on_main = parts_.on_main,
                            stop = stop_requests_.get_token(), &in_flight = requests_in_flight_]() mutable {
    BridgeReply reply = std::unexpected(std::string("the request failed"));
    try {
      reply = work(stop);
    } catch (const std::exception& e) {
      reply = std::unexpected(std::string(e.what()));
    }
    // Free before the answer: the page may send its next request as soon as it hears.
    in_flight.fetch_sub(1);
    on_main([answer = std::move(answer), reply = std::move(reply)]() mutable { answer(std::move(reply)); });
  });
}

void PageBridge::handle(std::string_view text, BridgeAnswer answer) {
  // Judged from the length alone: reading a longer message would hold the
  // main thread in proportion to it.
  if (text.size() > kMaxMessageBytes)
    return answer(std::unexpected("the message is longer than " + std::to_string(kMaxMessageBytes) + " bytes"));
  const MessageShape shape = message_shape(text, kMaxMessageDepth, kMaxMessageValues);
  if (shape.depth > kMaxMessageDepth)
    return answer(std::unexpected("recursion limit exceeded: the message nests arrays and objects deeper than " +
                                  std::to_string(kMaxMessageDepth) + " levels"));
  if (shape.marks > kMaxMessageValues)
    return answer(std::unexpected("the message holds more than " + std::to_string(kMaxMessageValues) + " values"));
  // Read once, by the strict reader, which keeps a command's argument object
  // exactly as sent.
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return answer(std::unexpected(std::string("the message is not a JSON object")));
  json::Value& message = *parsed;
  const std::string channel = text_of(message, "channel");
  const std::string op = text_of(message, "op");

  if (channel == "command" && op == "invoke") return command(message, std::move(answer));
  if (channel == "window") return answer(window(op));
  if (channel == "store") return store(op, message, std::move(answer));
  if (channel == "http" && op == "request") return http(message, std::move(answer));
  if (channel == "updater") return updater(op, std::move(answer));
  if (channel == "shortcut" && op == "register") {
    auto registered = parts_.register_shortcut(text_of(message, "accelerator"));
    if (!registered) return answer(std::unexpected(registered.error()));
    return answer(BridgeJson(nullptr));
  }
  if (channel == "clipboard" && op == "writeText") {
    if (!parts_.write_clipboard(text_of(message, "text")))
      return answer(std::unexpected(std::string("the clipboard refused the text")));
    return answer(BridgeJson(nullptr));
  }
  if (channel == "app") {
    if (op == "version") return answer(BridgeJson(parts_.version));
    if (op == "settings") return answer(parts_.page_settings);
    if (op == "relaunch") {
      parts_.relaunch();  // returns only when the program could not be started again
      return answer(std::unexpected(std::string("the program could not be started again")));
    }
  }
  if (channel == "shell" && op == "painted") {
    if (parts_.page_painted) parts_.page_painted();
    return answer(BridgeJson(nullptr));
  }
  answer(std::unexpected("unknown operation " + channel + "." + op));
}

void PageBridge::command(json::Value& message, BridgeAnswer answer) {
  const std::string name = text_of(message, "name");
  json::Value args = take(message, "args");
  if (args.is_null()) args.kind = json::Kind::Object;

  auto settle = [answer = std::move(answer), on_main = parts_.on_main](commands::Reply reply) mutable {
    on_main([answer = std::move(answer), reply = std::move(reply)]() mutable {
      if (reply) answer(BridgeJson(std::move(*reply)));
      else answer(std::unexpected(std::move(reply.error())));
    });
  };
  commands::Invocation invocation{name, std::move(args), &parts_.app, commands::Responder(std::move(settle))};
  // The window commands belong to the main thread; the rest must not hold
  // it. An async command only queues its task, so it is queued from here, in
  // the order the page called: a later calculation supersedes an earlier one.
  const commands::Command* found = parts_.dispatcher.find(name);
  const bool queues_only = found && found->mode != commands::CommandMode::Sync;
  if (name == "hide_window" || name == "show_window" || queues_only)
    return parts_.dispatcher.dispatch_command(std::move(invocation));
  parts_.on_worker([&dispatcher = parts_.dispatcher, invocation = std::move(invocation)]() mutable {
    dispatcher.dispatch_command(std::move(invocation));
  });
}

BridgeReply PageBridge::window(std::string_view op) {
  WindowHost& w = parts_.window;
  if (op == "show") return show_for_page(w) ? BridgeReply(nullptr) : std::unexpected(std::string("the window cannot be shown"));
  if (op == "hide") return hide_for_page(w) ? BridgeReply(nullptr) : std::unexpected(std::string("the window cannot be hidden"));
  if (op == "focus") return w.focus() ? BridgeReply(nullptr) : std::unexpected(std::string("the window cannot take the focus"));
  if (op == "isVisible") {
    auto visible = w.is_visible();
    if (!visible) return std::unexpected(visible.error());
    return BridgeJson(*visible);
  }
  return std::unexpected("unknown operation window." + std::string(op));
}

void PageBridge::store(std::string_view op, json::Value& message, BridgeAnswer answer) {
  PageStore& store = parts_.store;
  // Each runs once the store has read its file, in the order the page asked:
  // at once, unless the page asks while the file is still being read.
  if (op == "save") {
    // Written on the store's thread; the answer comes once the file holds it.
    return store.when_loaded([&store, answer = std::move(answer), on_main = parts_.on_main](bool) mutable {
      store.save([answer = std::move(answer), on_main](PageStore::Outcome saved) mutable {
        on_main([answer = std::move(answer), saved = std::move(saved)]() mutable {
          if (!saved) return answer(std::unexpected(saved.error()));
          answer(BridgeJson(nullptr));
        });
      });
    });
  }
  if (op != "get" && op != "set") return answer(std::unexpected("unknown operation store." + std::string(op)));
  const bool set = op == "set";
  BridgeJson value = set ? json::to_nlohmann(take(message, "value")) : BridgeJson();
  store.when_loaded([&store, set, key = text_of(message, "key"), value = std::move(value), answer = std::move(answer),
                     on_main = parts_.on_main](bool deferred) mutable {
    BridgeReply reply = BridgeJson(nullptr);
    if (!set) reply = store.get(key);
    else if (auto stored = store.set(key, std::move(value)); !stored) reply = std::unexpected(stored.error());
    if (!deferred) return answer(std::move(reply));
    on_main([answer = std::move(answer), reply = std::move(reply)]() mutable { answer(std::move(reply)); });
  });
}

void PageBridge::http(const json::Value& message, BridgeAnswer answer) {
  const json::Value* sent = message.find("request");
  if (!sent || !sent->is_object()) return answer(std::unexpected(std::string("the request is missing")));
  // The cheap checks first: a refused request costs no more than reading it.
  app::HttpRequest request;
  request.url = text_of(*sent, "url");
  request.method = text_of(*sent, "method");
  if (request.method != "GET" && request.method != "POST")
    return answer(std::unexpected("the method " + request.method + " is not allowed"));
  if (!in_http_scope(request.url, parts_.http_scope))
    return answer(std::unexpected("the address " + app::redact_url(request.url) + " is not allowed"));
  request.body = text_of(*sent, "body");
  request.max_body = kMaxPageResponse;
  request.timeout = parts_.http_timeout;
  // Every hop stays inside the page's scope: a server inside it must not
  // send the page's request on to one outside.
  request.may_follow = [scope = parts_.http_scope](std::string_view url) { return in_http_scope(url, scope); };
  if (const json::Value* sent_headers = sent->find("headers"); sent_headers && sent_headers->is_object()) {
    // As a DOM, which keeps one value of a name given twice: the last.
    const BridgeJson headers = json::to_nlohmann(*sent_headers);
    for (const auto& [name, value] : headers.get_ref<const BridgeJson::object_t&>()) {
      if (!value.is_string()) continue;
      const std::string& text = value.get_ref<const std::string&>();
      const auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
      if (!page_may_set_header(name) || std::any_of(text.begin(), text.end(), unsafe))
        return answer(std::unexpected("the header " + name + " is not allowed"));
      request.headers.push_back(name + ": " + text);
    }
  }
  answer_from_request_thread(
      [request = std::move(request)](std::stop_token stop) mutable -> BridgeReply {
        request.stop = std::move(stop);
        auto response = app::http_send(request);
        if (!response) return std::unexpected(response.error());
        BridgeJson out = BridgeJson::object();
        out["status"] = response->status;
        out["body"] = std::move(response->body);
        return out;
      },
      std::move(answer));
}

void PageBridge::updater(std::string_view op, BridgeAnswer answer) {
  Updater& updater = parts_.updater;
  if (op == "check") {
    return answer_from_request_thread(
        [&updater](std::stop_token) -> BridgeReply {
          auto checked = updater.check();
          if (!checked) {
            log::warn(kPageBridgeLog, "update check failed: {}", checked.error());
            return std::unexpected(checked.error());
          }
          BridgeJson out = BridgeJson::object();
          out["available"] = checked->available;
          if (!checked->available) return out;
          out["version"] = checked->version;
          out["notes"] = checked->notes;
          out["signatureVerified"] = checked->signature_verified;
          if (!checked->signature_verified)
            log::warn(kPageBridgeLog, "update {} is not offered: {}", checked->version, checked->signature_problem);
          return out;
        },
        std::move(answer));
  }
  if (op == "install") {
    return answer_from_request_thread(
        [&updater](std::stop_token) -> BridgeReply {
          if (auto installed = updater.install(); !installed) return std::unexpected(installed.error());
          return BridgeJson(nullptr);
        },
        std::move(answer));
  }
  answer(std::unexpected("unknown operation updater." + std::string(op)));
}

}  // namespace quelto::shell
