// What the page can send through the bridge and what becomes of it: every
// case goes in through `PageBridge::handle` as the web view hands it over,
// with the real command table, dispatcher and command bodies behind it, over
// fakes of the system facilities unless the facility itself is what a case
// is about (the process list, the registry file, the clipboard recorder).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/calculator_seat.h"
#include "src/app/shell.h"
#include "src/app/task_pool.h"
#include "src/commands/calc_command.h"
#include "src/commands/clipboard_commands.h"
#include "src/commands/dispatch.h"
#include "src/commands/process_commands.h"
#include "src/commands/search_command.h"
#include "src/commands/system_commands.h"
#include "src/db/connection.h"
#include "src/installed_apps/installed_apps_commands.h"
#include "src/platform/autostart_linux.h"
#include "src/platform/clipboard_recorder.h"
#include "src/platform/processes_linux.h"
#include "src/platform/registry_linux.h"
#include "src/shell/page_bridge.h"
#include "src/shell/window_handlers.h"
#include "src/tests/app/loopback_http_server.h"
#include "src/tests/shell/silent_loopback_server.h"
#include "src/tests/commands/fake_platform.h"
#include "src/files/file_index_store.h"
#include "src/tests/shell/fake_window_host.h"

namespace quelto::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 120s;  // only a fault waits this long

// One call's answer, which may come from any thread.
class AnswerBox {
 public:
  // A second answer replaces the first but still raises the count, so a test can tell that a call
  // was answered twice.
  void put(BridgeReply reply) {
    std::lock_guard lock(mutex_);
    ++count_;
    reply_ = std::move(reply);
    changed_.notify_all();
  }
  // The answer, once it came within the deadline; the test fails otherwise.
  std::optional<BridgeReply> wait() {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before any sleep, so an answer that came before this
    // call is returned at once, and a spurious wake-up does not end the wait.
    changed_.wait_for(lock, kDeadline, [&] { return reply_.has_value(); });
    return reply_;
  }
  // Does not block: right after `handle` returns, this shows whether the call was answered inside
  // it or is still pending.
  std::optional<BridgeReply> now() const {
    std::lock_guard lock(mutex_);
    return reply_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  // Mutable so that the const readers can lock it; it guards both the reply and the count.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<BridgeReply> reply_;
  int count_ = 0;
};

// Replies compare by value, so a test can hold a whole refusal, text included, against what the
// bridge answered.
BridgeReply refused(std::string text) { return std::unexpected(std::move(text)); }

// The arguments go through JSON's own escaping, so quotes, backslashes, line breaks and NUL
// characters reach the bridge as part of the text and do not disturb the message.
std::string invoke(std::string_view name, const BridgeJson& args) {
  return BridgeJson{{"channel", "command"}, {"op", "invoke"}, {"name", name}, {"args", args}}.dump();
}

// The bridge as the shell builds it, with workers of its own and answers
// taken on whatever thread delivers them.
class PageInput : public ::testing::Test {
 protected:
  // The folders set here lie inside this test's own directory, so the commands write nothing into
  // the user's. The one created here is where `write_config` puts its file.
  PageInput() {
    fake_.folders.roaming = dir_ / "roaming";
    fake_.folders.data = dir_ / "data";
    fake_.folders.autostart_dir = dir_ / "autostart";
    fs::create_directories(dir_ / "roaming" / "com.quelto.dev");
  }
  ~PageInput() override {
    // The bridge is built over a reference to the dispatcher, so it goes first. The test body's
    // locals are already destroyed by now; a test whose command bodies use such locals has to see
    // its calls answered before it returns.
    bridge_.reset();
    dispatcher_.reset();
  }

  // Builds the bridge over `bodies`; the window commands are added.
  void start(commands::CommandBodies bodies, std::vector<std::string> http_scope = {}) {
    // The dispatcher is built from the member, since the argument ends with this call, and the
    // window commands have to be in it before that.
    bodies_ = std::move(bodies);
    register_window_commands(bodies_);
    dispatcher_ = std::make_unique<commands::CommandDispatcher>(bodies_, state_, pool_);
    // Worker tasks go to a pool apart from the one the dispatcher uses, and main-thread tasks run
    // at once on whatever thread posts them, so no event loop is needed. The time limit and the
    // request bound are read here; a test that wants other values sets them before `start`.
    bridge_ = std::make_unique<PageBridge>(BridgeParts{
        .dispatcher = *dispatcher_,
        .app = window_,
        .window = window_,
        .store = store_,
        .updater = updater_,
        .on_worker = [this](Task t) { workers_.submit(std::move(t)); },
        .on_main = [](Task t) { t(); },
        .register_shortcut = [](const std::string&) -> std::expected<void, std::string> { return {}; },
        .write_clipboard = [](const std::string&) { return true; },
        .relaunch = [] {},
        .page_painted = nullptr,
        .version = "0.0.28",
        .page_settings = BridgeJson::object(),
        .http_scope = std::move(http_scope),
        .http_timeout = http_timeout_,
        .max_requests = max_requests_,
    });
  }

  // Begins with `stand_in_bodies` and replaces four groups of commands with the real ones. A test
  // that puts its own registry, clipboard recorder or process list into `view_` does so before
  // this call, so that the commands are built over it.
  commands::CommandBodies system_bodies() {
    commands::CommandBodies b = commands::stand_in_bodies();
    b.system = commands::system_commands(view_);
    b.processes = commands::process_commands(view_);
    b.clipboard = commands::clipboard_commands(view_);
    b.installed_apps = installed_apps::installed_apps_commands(fake_.apps);
    return b;
  }

  // The callback and the caller share the box, so an answer that comes after the caller stopped
  // waiting still has a place to go.
  std::shared_ptr<AnswerBox> post(const std::string& message) {
    auto box = std::make_shared<AnswerBox>();
    bridge_->handle(message, [box](BridgeReply r) { box->put(std::move(r)); });
    return box;
  }
  // A missing answer becomes a refusal with a text of its own, so a hang cannot pass for a refusal
  // by the bridge.
  BridgeReply ask(const std::string& message) {
    auto answer = post(message)->wait();
    if (!answer) return refused("no answer within the deadline");
    return *answer;
  }

  // Members are destroyed in reverse order, so the directory outlasts the database and the page
  // store whose files are in it.
  testing::TempDir dir_;
  commands::FakePlatform fake_;
  platform::SystemPlatform view_ = fake_.view();
  app::AppState state_{std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()};
  // Declared after the state and before the dispatcher, so this pool is gone before the state its
  // commands use, and outlives the dispatcher that hands it work.
  app::TaskPool pool_{4};
  app::TaskPool workers_{4};
  // The dispatcher is built over these bodies, so they are declared before it and outlive it.
  commands::CommandBodies bodies_;
  std::unique_ptr<commands::CommandDispatcher> dispatcher_;
  FakeWindow window_;
  PageStore store_{dir_ / kPageStoreFile};
  Updater updater_{UpdaterOptions{}};
  std::chrono::milliseconds http_timeout_ = kPageRequestTimeout;  // for the bridge `start` builds
  size_t max_requests_ = kMaxPageRequests;
  std::unique_ptr<PageBridge> bridge_;
};

// ---------------------------------------------------------------------------
// Long calculations

// Holds every calculation at its start until the test lets them go, so that
// what the other commands do meanwhile is seen without any timing.
struct CalcGate {
  std::mutex mutex;
  std::condition_variable changed;
  // Counts every calculation that reached the gate and never goes down, so at the end it tells how
  // many really ran.
  int started = 0;
  // Stays true once set: a calculation that arrives later passes without stopping.
  bool open = false;

  // Counts itself before it blocks, so once `wait_started(1)` returns true, a calculation is known
  // to hold its worker.
  void enter() {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kDeadline, [&] { return started >= n; });
  }
  void let_go() {
    // The flag changes under the lock; otherwise a calculation between its check and its sleep
    // could miss the wake-up.
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST_F(PageInput, LongCalculationsLeaveTheOtherCommandsTheirWorkersAndOnlyTheNewestWaits) {
  CalcGate gate;
  commands::CommandBodies bodies = system_bodies();
  commands::register_calc_command(bodies);
  // The gate is put around the real command. `real` copies the registered body before the
  // assignment replaces it, so the wrapper calls the calculator and not itself.
  bodies.calculator.do_calc = [&gate, real = bodies.calculator.do_calc](const std::string& q, app::AppState& s) {
    gate.enter();
    return real(q, s);
  };
  start(std::move(bodies));

  // A pasted text of 20 KB (a third of a second of the calculator in a
  // release build today), as the search box sends it on each change.
  std::string text;
  while (text.size() < 20'000) text += "1 + ";
  std::vector<std::shared_ptr<AnswerBox>> calcs;
  const auto calculate = [&](int i) {
    calcs.push_back(post(invoke("do_calc", {{"queryStr", text + std::to_string(i)}})));
  };
  calculate(0);
  // The first calculation has to be running before the rest are sent; otherwise a newer one could
  // overtake it while it still waits, and it would end without a result.
  ASSERT_TRUE(gate.wait_started(1));
  // These four come while calculation 0 is held. Each takes the place of the one waiting before
  // it, so 1, 2 and 3 are overtaken and 4 is left.
  for (int i = 1; i < 5; ++i) calculate(i);
  auto processes = post(invoke("get_all_processes", BridgeJson::object()));
  const auto listed = processes->wait();
  // Judged before the gate opens but asserted only after: a failed assertion leaves the test at
  // once, and with the gate shut the running calculation would stay blocked for good.
  const bool answered_meanwhile = listed.has_value() && calcs[0]->count() == 0;
  gate.let_go();
  ASSERT_TRUE(answered_meanwhile) << "the process list waited for the calculations";
  EXPECT_TRUE(*listed);

  // The three that were overtaken while waiting answered "no result" at
  // once; the running one and the newest give their results.
  for (int i = 1; i < 4; ++i) {
    // An overtaken call succeeds with an empty array and is not refused. `now` is used because the
    // answer must be there already.
    EXPECT_EQ(calcs[i]->now(), BridgeReply(BridgeJson::array())) << i;
  }
  for (int i : {0, 4}) {
    const auto result = calcs[i]->wait();
    ASSERT_TRUE(result) << i;
    ASSERT_TRUE(*result) << i << ": " << result->error();
  }
  {
    // Calculations raise the counter under this lock, so it is read under it as well. The two
    // starts are those of calculations 0 and 4.
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, 2) << "the overtaken calculations never ran";
  }
  // The answers are counted once the dispatcher is gone, so that a second answer given while it
  // shuts down would show as 2.
  dispatcher_.reset();
  for (const auto& calc : calcs) EXPECT_EQ(calc->count(), 1);
}


// ---------------------------------------------------------------------------
// The page's HTTP scope

TEST_F(PageInput, RequestsStayInsideThePagesScopeAtEveryHop) {
  // Keeps a record of its requests, so the test can show that none was sent, and not merely that
  // the page got no answer from here.
  testing::LoopbackHttpServer outside([](const testing::HttpExchange&) {
    return testing::CannedResponse{200, "the other server's secret"};
  });
  // Three redirects start inside the scope: one to another server, one to a path still inside, and
  // one to a path on the same server outside `/api/`. Other paths are echoed, so the body tells
  // where a request ended.
  testing::LoopbackHttpServer inside([&](const testing::HttpExchange& request) {
    if (request.path == "/api/away") return testing::CannedResponse{302, "", {"Location: " + outside.base_url() + "/"}};
    if (request.path == "/api/moved") return testing::CannedResponse{302, "", {"Location: /api/here"}};
    if (request.path == "/api/climb") return testing::CannedResponse{307, "", {"Location: /admin"}};
    return testing::CannedResponse{200, "inside " + request.path};
  });
  start(system_bodies(), {inside.base_url() + "/api/*"});
  const auto get = [&](const std::string& path, BridgeJson headers = BridgeJson::object()) {
    return ask(BridgeJson{{"channel", "http"},
                          {"op", "request"},
                          {"request", {{"url", inside.base_url() + path}, {"method", "GET"}, {"headers", headers}}}}
                   .dump());
  };

  // The redirect inside the scope is followed, and the page sees only the final status and body.
  EXPECT_EQ(get("/api/moved"), BridgeReply(BridgeJson{{"status", 200}, {"body", "inside /api/here"}}));
  for (const char* path : {"/api/away", "/api/climb"}) {
    const BridgeReply reply = get(path);
    ASSERT_FALSE(reply) << path << " gave " << reply->dump();
    EXPECT_NE(reply.error().find("is not allowed"), std::string::npos) << reply.error();
  }
  EXPECT_TRUE(outside.requests().empty()) << "a request left the scope";
  // The four are `/api/moved`, `/api/here`, `/api/away` and `/api/climb`: a redirect's target is
  // checked before it is asked for. The count is taken before the header cases, whose last request
  // reaches this server too.
  EXPECT_EQ(inside.requests().size(), 4u) << "/admin was never asked for";

  // Headers that steer the connection or name another server are the
  // client's own.
  for (const char* name : {"Host", "host", "Connection", "Transfer-Encoding", "Content-Length", "Upgrade", "TE",
                           "Keep-Alive", "Proxy-Authorization", "X Bad", ""}) {
    // Case does not matter, as `Host` and `host` show. A space makes `X Bad` an invalid header
    // name, and the empty name gives a message with two spaces in a row, `the header  is not
    // allowed`.
    EXPECT_EQ(get("/api/x", {{name, "127.0.0.1:1"}}), refused("the header " + std::string(name) + " is not allowed"))
        << name;
  }
  // An ordinary header gets through, so the refusals above come from the names and not from
  // headers as such.
  EXPECT_EQ(get("/api/x", {{"X-Client", "quelto"}}), BridgeReply(BridgeJson{{"status", 200}, {"body", "inside /api/x"}}));
}

// ---------------------------------------------------------------------------
// Web requests to a server that never answers

std::string page_get(const std::string& url) {
  // Leaves `headers` out, so the cases below also cover a request without that key.
  return BridgeJson{{"channel", "http"}, {"op", "request"}, {"request", {{"url", url}, {"method", "GET"}}}}.dump();
}

TEST_F(PageInput, RequestsHangingOnASilentServerHoldNoCommandAndOnePastTheBoundIsRefusedAtOnce) {
  testing::SilentLoopbackServer silent;
  http_timeout_ = kDeadline;  // they hang for the whole test
  start(system_bodies(), {silent.base_url() + "/*"});
  std::vector<std::shared_ptr<AnswerBox>> hanging;
  // Takes every place there is, so the next request is the first one too many.
  for (size_t i = 0; i < kMaxPageRequests; ++i)
    hanging.push_back(post(page_get(silent.base_url() + "/complete/search?q=" + std::to_string(i))));
  const std::string too_many = "the request is refused: " + std::to_string(kMaxPageRequests) +
                               " requests are already waiting for their servers";
  // Refused within `handle` itself, not queued behind the others.
  const auto past = post(page_get(silent.base_url() + "/complete/search?q=past"));
  EXPECT_EQ(past->now(), BridgeReply(refused(too_many)));
  // An update check needs a place among the same requests, so it gets the same refusal while they
  // are all taken.
  EXPECT_EQ(post(R"({"channel":"updater","op":"check"})")->now(), BridgeReply(refused(too_many)));

  // Twice as many commands as there are workers, each answered while every
  // request still hangs.
  for (int i = 0; i < 8; ++i) {
    // Any reply passes here, an error as well; what matters is that it comes while the requests
    // hang. The two commands take turns, with the registry read on odd rounds.
    const BridgeReply reply = ask(i % 2 ? invoke("winreg_get", {{"subKey", "Software"}, {"value", "v"}})
                                        : invoke("get_this_binary", BridgeJson::object()));
    EXPECT_NE(reply, refused("no answer within the deadline")) << i;
  }
  // Shows that the commands were answered beside the hanging requests and not after these had
  // ended.
  for (size_t i = 0; i < hanging.size(); ++i) EXPECT_EQ(hanging[i]->count(), 0) << "request " << i << " ended";

  // When the bridge goes, the requests end at once and say why.
  bridge_.reset();
  for (size_t i = 0; i < hanging.size(); ++i) {
    // Read without waiting: by the time `reset` returns, each request must have had its answer.
    const auto reply = hanging[i]->now();
    ASSERT_TRUE(reply) << "request " << i << " was never answered";
    ASSERT_FALSE(*reply) << i;
    EXPECT_NE(reply->error().find("aborted because the program is stopping"), std::string::npos) << reply->error();
  }
}

TEST_F(PageInput, AHangingRequestEndsAtItsTimeLimitWithItsReasonAndFreesItsPlace) {
  testing::SilentLoopbackServer silent;
  http_timeout_ = 100ms;
  // With a bound of 2, one pair of requests fills it.
  max_requests_ = 2;
  start(system_bodies(), {silent.base_url() + "/*"});
  const std::string url = silent.base_url() + "/complete";
  // Each round fills the bound; once its requests end, the next are taken.
  for (int round = 0; round < 2; ++round) {
    // If the first pair kept its places after timing out, the second pair would be refused with
    // the text about waiting requests and not with the timeout.
    const auto first = post(page_get(url)), second = post(page_get(url));
    for (const auto& box : {first, second}) {
      EXPECT_EQ(box->wait(), BridgeReply(refused("error sending request for url (" + url + "): Timeout was reached")))
          << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Texts that become paths, program arguments and file lines

TEST_F(PageInput, ANulByteNeverShortensAPathAnArgumentOrAFileLine) {
  platform::XdgAutostart autostart(fake_.folders, "quelto");
  // The registry is given the autostart, so that a value set under the Run key can reach the
  // sign-in entry on disk, which the last check looks for.
  platform::FileRegistry registry(fake_.folders, &autostart);
  view_.registry = &registry;
  start(system_bodies());
  // The length is given because a literal alone would end at its NUL and make an empty string.
  const std::string nul("\0", 1);
  // `key` is the argument the refusal has to name, so a message that blames another argument of
  // the same command fails the case.
  struct Case {
    const char* command;
    const char* key;
    BridgeJson args;
  };
  // In each case the text before the NUL is an ordinary value, and a C function would stop there.
  // In the sign-in case a newline and `Exec=evil` follow the NUL, which would become a line of its
  // own in the entry's file.
  const Case cases[] = {
      {"open_file_with_powershell", "filePathToOpen", {{"filePathToOpen", "/home/user/report.txt" + nul + "/ignored"}}},
      {"open_project_on_vscode", "pathForCode", {{"pathForCode", "/home/user/project" + nul + "x"}}},
      {"launch_app", "someId", {{"someId", "org.gnome.Terminal.desktop" + nul + "x"}}},
      {"winreg_set", "value",
       {{"subKey", platform::kRunKeyPath}, {"setKey", "quelto"}, {"value", "/opt/quelto" + nul + "\nExec=evil"}}},
      {"winreg_set", "subKey", {{"subKey", "Software" + nul + "x"}, {"setKey", "a"}, {"value", "b"}}},
      {"winreg_get", "value", {{"subKey", "Software"}, {"value", "a" + nul}}},
      {"winreg_delete", "setKey", {{"subKey", "Software"}, {"setKey", "a" + nul}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(invoke(c.command, c.args)),
              refused("invalid args `" + std::string(c.key) + "` for command `" + c.command +
                      "`: the text contains a NUL character"))
        << c.command;
  }
  // A refusal alone would not show that nothing happened, so the opener's records and the sign-in
  // file are checked too.
  EXPECT_TRUE(fake_.opener.opened().empty());
  EXPECT_TRUE(fake_.opener.edited().empty());
  EXPECT_FALSE(fs::exists(*autostart.entry_path())) << "the sign-in entry was written";
}

TEST_F(PageInput, OnlyLocalFilesAndFoldersAreOpened) {
  start(system_bodies());
  struct Case {
    const char* target;
    const char* opened;  // null when refused
  };
  // Plain paths are taken as they are, so `#`, `?` and spaces stay. A `file:` URL is decoded, with
  // `%20` becoming a space, and its scheme may be in capitals and its host absent or `localhost`.
  // Another host, a query, an encoded NUL, another scheme and an empty text are refused.
  const Case cases[] = {
      {"/home/user/report.txt", "/home/user/report.txt"},
      {"/home/user/My Files/a#b?.txt", "/home/user/My Files/a#b?.txt"},
      {"report.txt", "report.txt"},
      {"file:///etc/hosts", "/etc/hosts"},
      {"file://localhost/tmp/a%20b", "/tmp/a b"},
      {"FILE:/tmp/x", "/tmp/x"},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,<script>alert(1)</script>", nullptr},
      {"http://example.com/", nullptr},
      {"https://example.com/x", nullptr},
      {"mailto:a@b.c", nullptr},
      {"smb://server/share", nullptr},
      {"file://server/share/x", nullptr},
      {"file:///tmp/x?y", nullptr},
      {"file:///tmp/a%00b", nullptr},
      {"", nullptr},
  };
  // Collected in the order of the cases and compared as a whole, so a refused target that was
  // opened all the same shows up as an extra entry.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const BridgeReply reply = ask(invoke("open_file_with_powershell", {{"filePathToOpen", c.target}}));
    if (c.opened) {
      // Success without a result is JSON null, which `BridgeReply(nullptr)` builds; the reply
      // itself is present.
      EXPECT_EQ(reply, BridgeReply(nullptr)) << c.target;
      expected.push_back(c.opened);
    } else {
      EXPECT_FALSE(reply) << c.target;
    }
  }
  EXPECT_EQ(fake_.opener.opened(), expected);
}

// ---------------------------------------------------------------------------
// Nesting

std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

TEST_F(PageInput, ValuesNestedPastTheReadersLimitAreRefusedWithTheirReason) {
  start(system_bodies());
  const BridgeReply too_deep =
      refused("recursion limit exceeded: the message nests arrays and objects deeper than 127 levels");
  // The message itself is one level.
  const auto set = [&](int depth) {
    return ask(R"({"channel":"store","op":"set","key":"k","value":)" + nested(depth) + "}");
  };
  // The message and 126 arrays make 127 levels, the most that is read; one array more makes 128.
  EXPECT_EQ(set(126), BridgeReply(nullptr));
  EXPECT_EQ(set(127), too_deep);
  // Far past the limit the answer stays the same, and the program has to give it without running
  // out of stack.
  EXPECT_EQ(set(60'000), too_deep);
  // Brackets inside a string are text and open no level.
  EXPECT_EQ(ask(R"({"channel":"store","op":"set","key":"k","value":"[[[[{{{{"})"), BridgeReply(nullptr));

  // An extra key that the command never reads still cannot be read.
  EXPECT_EQ(ask(R"({"channel":"command","op":"invoke","name":"search_google","args":{"query":"a","extra":)" +
                nested(200) + "}}"),
            too_deep);
  // The message, `args` and 100 arrays are 102 levels, within the limit, so the unread key does no
  // harm; with 200 arrays it was 202.
  EXPECT_EQ(ask(R"({"channel":"command","op":"invoke","name":"search_google","args":{"query":"a","extra":)" +
                nested(100) + "}}"),
            BridgeReply(nullptr));
}

// ---------------------------------------------------------------------------
// Sizes

TEST_F(PageInput, AMessageOverItsBoundsIsRefusedBeforeItIsRead) {
  start(system_bodies());
  const BridgeReply too_long = refused("the message is longer than " + std::to_string(kMaxMessageBytes) + " bytes");
  const BridgeReply too_many =
      refused("the message holds more than " + std::to_string(kMaxMessageValues) + " values");
  const size_t big = size_t{50} << 20;
  // Ends right before the value, so the helpers below add only the value and the closing `}`.
  const std::string store_head = R"({"channel":"store","op":"set","key":"k","value":)";
  // A stored array of `count` zeros, or of as many as fit in `bytes`.
  const auto zeros = [&](size_t count) {
    // Starts with `[0`, adds two characters for each further zero and then turns the first of each
    // pair into a comma. For a count of 3 this gives `[0`, then `[00000`, then `[0,0,0`, closed
    // with `]}`.
    std::string message = store_head + "[0";
    message.resize(message.size() + 2 * (count - 1), '0');
    for (size_t i = store_head.size() + 2; i < message.size(); i += 2) message[i] = ',';
    return message + "]}";
  };
  const auto zeros_in = [&](size_t bytes) { return zeros((bytes - store_head.size() - 3) / 2 + 1); };
  const auto stored_text = [&](size_t bytes, char fill) {
    // The 3 stands for the two quotes and the closing `}`, so the whole message is exactly `bytes`
    // long, which the cases at the bound and one past it rely on.
    return store_head + '"' + std::string(bytes - store_head.size() - 3, fill) + "\"}";
  };
  // The message's own marks: the object's `{`, four `:` and three `,`, and
  // the array's `[`; each zero after the first adds its `,`.
  const size_t envelope_marks = 9;
  const BridgeReply stored = BridgeReply(nullptr);
  struct Case {
    const char* what;
    std::string message;
    BridgeReply reply;
  };
  // An array of n zeros costs 9 + (n - 1) marks, so n = kMaxMessageValues - 9 + 1 meets the bound
  // exactly and one zero more passes it. In the last case the backslashes before the final one
  // pair up, which needs an even kMaxMessageValues; the final one escapes the quote, so the
  // brackets and commas after it are still inside the string.
  const Case cases[] = {
      {"a command's text",
       R"({"channel":"command","op":"invoke","name":"search_google","args":{"query":")" + std::string(big, 'q') + "\"}}",
       too_long},
      {"a stored value of numbers", zeros_in(big), too_long},
      {"text that is not JSON at all", std::string(big, '['), too_long},
      {"one byte over", stored_text(kMaxMessageBytes + 1, 'v'), too_long},
      // At the bound the message is read, and the store's own bound answers.
      {"at the bound", stored_text(kMaxMessageBytes, 'v'),
       refused("the value of k is larger than " + std::to_string(kMaxPageStoreValue) + " bytes")},
      {"one value too many", zeros(kMaxMessageValues - envelope_marks + 2), too_many},
      {"values to the bound", zeros(kMaxMessageValues - envelope_marks + 1), stored},
      {"marks inside a string are text", stored_text(kMaxMessageValues * 4, ','), stored},
      {"and so are escaped quotes", store_head + "\"" + std::string(kMaxMessageValues, '\\') + "\\\"[,[,\"}", stored},
  };
  // The text of nothing but `[` is refused for its length and not for its nesting, so the length
  // is checked first.
  for (const Case& c : cases) EXPECT_EQ(ask(c.message), c.reply) << c.what;
  EXPECT_TRUE(fake_.opener.opened().empty()) << "the search ran";
}

TEST_F(PageInput, StoredDataHasBoundsNoUserMeets) {
  start(system_bodies());
  const auto set = [&](const std::string& key, size_t size) {
    return ask(BridgeJson{{"channel", "store"}, {"op", "set"}, {"key", key}, {"value", std::string(size, 'x')}}.dump());
  };
  // Eight values of this size fit, this one and the seven below. A ninth is within the bound for
  // one value but would pass the bound on the whole store.
  EXPECT_EQ(set("one", kMaxPageStoreValue - 100), BridgeReply(nullptr));
  EXPECT_EQ(set("big", kMaxPageStoreValue + 1),
            refused("the value of big is larger than " + std::to_string(kMaxPageStoreValue) + " bytes"));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(set("v" + std::to_string(i), kMaxPageStoreValue - 100), BridgeReply(nullptr));
  EXPECT_EQ(set("last", kMaxPageStoreValue - 100),
            refused("the store would be larger than " + std::to_string(kMaxPageStoreText) + " bytes"));
  // A key that is not there reads as null, so the refused value left nothing behind.
  EXPECT_EQ(ask(R"({"channel":"store","op":"get","key":"last"})"), BridgeReply(nullptr));

  const fs::path config = dir_ / "roaming" / "com.quelto.dev" / "com.quelto.dev.cfg";
  EXPECT_EQ(ask(invoke("write_config", {{"content", std::string(commands::kMaxConfigBytes, 'c')}})),
            BridgeReply(nullptr));
  EXPECT_EQ(ask(invoke("write_config", {{"content", std::string(commands::kMaxConfigBytes + 1, 'c')}})),
            refused("couldn't write file: the configuration is longer than " +
                    std::to_string(commands::kMaxConfigBytes) + " bytes"));
  // The refused text was one byte longer, so this size shows that the file still holds the earlier
  // text.
  EXPECT_EQ(fs::file_size(config), commands::kMaxConfigBytes);
}

TEST_F(PageInput, KeywordsLongerThanAnyPathAreRefusedBeforeTheIndexIsAsked) {
  std::atomic<bool> bulk{false};
  auto store = files::FileIndexStore::open(
      {.folder = (dir_ / "idx").string(), .commit_period = std::chrono::hours(1), .bulk = &bulk});
  ASSERT_TRUE(store) << store.error();
  // Counts how often a search gets as far as asking for the index. It is atomic because commands
  // run on pool threads.
  std::atomic<int> asked{0};
  commands::CommandBodies bodies = system_bodies();
  commands::register_search_command(bodies, [&]() -> files::FileIndexStore& {
    ++asked;
    return **store;
  });
  start(std::move(bodies));
  const auto search = [&](BridgeJson args) { return ask(invoke("search", args)); };
  // Texts exactly at their bounds are searched for, so these two calls set the count that the
  // refused ones must leave unchanged.
  EXPECT_TRUE(search({{"kw", std::string(commands::kMaxKeywordBytes, 'k')}}));
  EXPECT_TRUE(search({{"kw", "k"}, {"extOpt", std::string(commands::kMaxExtensionBytes, 'e')}}));
  EXPECT_EQ(asked.load(), 2);
  // The messages spell out 4096 and 255, so changing either constant fails here until the text is
  // changed too.
  EXPECT_EQ(search({{"kw", std::string(commands::kMaxKeywordBytes + 1, 'k')}}),
            refused("the search text is longer than 4096 bytes"));
  EXPECT_EQ(search({{"kw", "k"}, {"extOpt", std::string(commands::kMaxExtensionBytes + 1, 'e')}}),
            refused("the extension is longer than 255 bytes"));
  EXPECT_EQ(asked.load(), 2);
}

TEST_F(PageInput, TheRegistryStandInKeepsTheSystemsLimits) {
  start(system_bodies());
  const auto set = [&](const std::string& sub, const std::string& name, const std::string& value) {
    return ask(invoke("winreg_set", {{"subKey", sub}, {"setKey", name}, {"value", value}}));
  };
  const std::string invalid = "The parameter is incorrect. (os error 87)";
  // `Software` is the first level, so `deep(3)` is `Software\k\k`.
  const auto deep = [](size_t levels) {
    std::string path = "Software";
    for (size_t i = 1; i < levels; ++i) path += "\\k";
    return path;
  };
  EXPECT_EQ(set("Software\\" + std::string(255, 'k'), "a", "b"), BridgeReply("success"));
  EXPECT_EQ(set("Software\\" + std::string(256, 'k'), "a", "b"), refused(invalid));
  // 254 letters and one two-byte letter make 255 characters in 256 bytes.
  EXPECT_EQ(set("Software\\" + std::string(254, 'k') + "\xc3\xa9", "a", "b"), BridgeReply("success"));  // characters, not bytes
  EXPECT_EQ(set(deep(512), "a", "b"), BridgeReply("success"));
  EXPECT_EQ(set(deep(513), "a", "b"), refused(invalid));
  EXPECT_EQ(set("Software", std::string(16383, 'n'), "b"), BridgeReply("success"));
  // A key that is too long or too deep refuses the call, but a value name or a value that is too
  // long comes back as a successful reply holding the error's text.
  EXPECT_EQ(set("Software", std::string(16384, 'n'), "b"), BridgeReply(invalid));
  // A value of 1 MB at most, as UTF-16 with its NUL.
  const size_t most = platform::kMaxValueDataBytes / 2 - 1;
  EXPECT_EQ(set("Software", "big", std::string(most, 'v')), BridgeReply("success"));
  EXPECT_EQ(set("Software", "big", std::string(most + 1, 'v')), BridgeReply(invalid));
}

TEST_F(PageInput, KeysAtTheDepthLimitLeaveEveryLaterCallAnswered) {
  platform::XdgAutostart autostart(fake_.folders, "quelto");
  // This registry keeps its keys in a file, so the deep keys have to survive being written and
  // read back.
  platform::FileRegistry registry(fake_.folders, &autostart);
  view_.registry = &registry;
  start(system_bodies());
  const auto set = [&](const std::string& sub, const std::string& name, const std::string& value) {
    return ask(invoke("winreg_set", {{"subKey", sub}, {"setKey", name}, {"value", value}}));
  };
  const auto get = [&](const std::string& sub, const std::string& name) {
    return ask(invoke("winreg_get", {{"subKey", sub}, {"value", name}}));
  };
  const auto remove = [&](const std::string& sub, const std::string& name) {
    return ask(invoke("winreg_delete", {{"subKey", sub}, {"setKey", name}}));
  };
  // Keys of 512 parts: of one-letter names, and of the longest names.
  const auto deep = [](char letter, size_t name_chars) {
    std::string path = "Software";
    // The loop starts at 1 because `Software` is already the first part.
    for (size_t i = 1; i < platform::kMaxKeyDepth; ++i) path += "\\" + std::string(name_chars, letter);
    return path;
  };
  const std::string short_names = deep('k', 1), long_names = deep('n', platform::kMaxKeyNameChars);
  // The rounds below read these two values back, so a failure here ends the test.
  ASSERT_EQ(set(short_names, "v", "short"), BridgeReply("success"));
  ASSERT_EQ(set(long_names, "v", "long"), BridgeReply("success"));

  // The page's sign-in toggle, and the deep values read back: 100 calls.
  const std::string run(platform::kRunKeyPath);
  for (int i = 0; i < 25; ++i) {
    const std::string program = "/opt/quelto-" + std::to_string(i);
    EXPECT_EQ(set(run, "quelto", program), BridgeReply("success")) << i;
    EXPECT_EQ(get(run, "quelto"), BridgeReply(program)) << i;
    EXPECT_EQ(remove(run, "quelto"), BridgeReply("success")) << i;
    // Odd rounds read the short-named key and even rounds the long-named one, so both must stay
    // readable while the Run key keeps changing.
    EXPECT_EQ(i % 2 ? get(short_names, "v") : get(long_names, "v"), BridgeReply(i % 2 ? "short" : "long")) << i;
  }
  // A missing value is a successful reply with the system's error text, not a refusal.
  EXPECT_EQ(get(run, "quelto"), BridgeReply("The system cannot find the file specified. (os error 2)"));
  EXPECT_FALSE(fs::exists(*autostart.entry_path()));
  // Writing out the full path of each parent key would take about 256 times the length of a path
  // of 512 parts, far beyond this allowance of both paths once and 4,096 bytes more.
  EXPECT_LT(fs::file_size(*registry.hive_path()), long_names.size() + short_names.size() + 4096)
      << "each key's path is stored once";
}

TEST_F(PageInput, TheRegistryFileStopsGrowingAtItsBound) {
  // Ten values of 8 KiB would need at least 80 KiB, so a bound of 64 KiB has to stop the loop
  // below before its ten rounds are over.
  constexpr size_t kBound = 64 * 1024;
  platform::FileRegistry registry(fake_.folders, nullptr, kBound);
  view_.registry = &registry;
  start(system_bodies());
  BridgeReply last = BridgeReply("success");
  int stored = 0;
  // The increment also runs after the call that failed, so `stored` counts that one too: `stored -
  // 1` is the number in the refused name, and more than 2 means that at least two values went in.
  for (; stored < 10 && last == BridgeReply("success"); ++stored)
    last = ask(invoke("winreg_set", {{"subKey", "Software"}, {"setKey", "v" + std::to_string(stored)},
                                     {"value", std::string(8 * 1024, 'v')}}));
  EXPECT_EQ(last, BridgeReply("Insufficient system resources exist to complete the requested service. (os error 1450)"));
  EXPECT_GT(stored, 2);
  EXPECT_LE(fs::file_size(*registry.hive_path()), kBound);
  EXPECT_EQ(ask(invoke("winreg_get", {{"subKey", "Software"}, {"value", "v" + std::to_string(stored - 1)}})),
            BridgeReply("The system cannot find the file specified. (os error 2)"));
}

// ---------------------------------------------------------------------------
// The clipboard history

TEST_F(PageInput, TheHistoryLeavesOutSecretsAndOversizedEntries) {
  common::FixedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5));
  platform::ClipboardRecorder recorder(clock);
  view_.clipboard = &recorder;
  start(system_bodies());
  // The recorder is fed directly, and only the history is read through the bridge.
  recorder.record_text("kept");
  recorder.record_text("hunter2", {.password_manager_hint = "secret"});
  recorder.record_other({.password_manager_hint = "secret"});
  // One byte over the largest entry, so it is dropped whole and not cut short.
  recorder.record_text(std::string(platform::ClipboardRecorder::kMaxEntryBytes + 1, 'x'));
  // The hint has to say `secret`; this other value does not hide the entry.
  recorder.record_text("also kept", {.password_manager_hint = "not secret"});
  const BridgeReply history = ask(invoke("get_clipboard_data", BridgeJson::object()));
  ASSERT_TRUE(history);
  std::vector<std::string> texts;
  for (const auto& entry : (*history)["data"]) texts.push_back(entry["content"].get<std::string>());
  // Only the two entries that may be kept are left, the newest first.
  EXPECT_EQ(texts, (std::vector<std::string>{"also kept", "kept"}));
}

// ---------------------------------------------------------------------------
// Stopping processes

std::atomic<int> g_stop_signals{0};

TEST_F(PageInput, StoppingTheProgramsOwnNameLeavesTheProgramRunning) {
  platform::ProcfsProcesses processes;
  view_.processes = &processes;
  start(system_bodies());
  // A name no other process has, given to this process while the case runs.
  const std::string name = "qself" + std::to_string(::getpid());
  // A Linux thread name takes 16 bytes with its NUL. `qself` and a process number of up to seven
  // digits make at most 12 characters, so the name is set without being cut.
  char before[16] = {};
  ::prctl(PR_GET_NAME, before);
  ::prctl(PR_SET_NAME, name.c_str());
  // With this handler in place a stop signal that reaches the program is counted; by default
  // SIGTERM would end the whole test run.
  struct sigaction counting {}, previous {};
  counting.sa_handler = [](int) { ++g_stop_signals; };
  ::sigaction(SIGTERM, &counting, &previous);

  const BridgeReply reply = ask(invoke("stop_process_with_label", {{"label", name}}));

  ::prctl(PR_SET_NAME, before);
  // The program leaves itself out of the search, so it answers as if no process had this name. The
  // old name is put back before the checks.
  EXPECT_EQ(reply, refused("Cannot find a process with the name \"" + name + "\"."));
  EXPECT_EQ(g_stop_signals.load(), 0);
  ::sigaction(SIGTERM, &previous, nullptr);
}

}  // namespace
}  // namespace quelto::shell
