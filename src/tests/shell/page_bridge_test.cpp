// The bridge's own rules: where each kind of message runs (commands off the
// main thread, window commands on it, every answer on it), which addresses
// the page may reach, and the shortcut names handed to the X11 shortcut
// library.
#include "src/shell/page_bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/calculator_seat.h"
#include "src/app/shell.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/db/connection.h"
#include "src/shell/window_handlers.h"
#include "src/tests/shell/fake_window_host.h"

namespace quelto::shell {
namespace {

// The main thread and the workers as two queues the test runs by hand; the
// threads of the bridge's requests and of the store may queue main-thread
// tasks too.
class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    // This assigns the whole of bodies_, so it has to come first: done later, it would drop the
    // window handlers and the fixed get_this_binary answer that the next two statements put in.
    bodies_ = commands::stand_in_bodies();
    register_window_commands(bodies_);
    bodies_.system.get_this_binary = []() -> commands::BodyResult<std::string> { return std::string("/opt/quelto"); };
    dispatcher_ = std::make_unique<commands::CommandDispatcher>(bodies_, state_, pool_);
    // One fake serves as both the app and the window, so whatever the bridge does through either
    // shows in window_. The worker queue is filled and read without a lock, which holds only while
    // the bridge calls on_worker from the test's own thread.
    bridge_ = std::make_unique<PageBridge>(BridgeParts{
        .dispatcher = *dispatcher_,
        .app = window_,
        .window = window_,
        .store = store_,
        .updater = updater_,
        .on_worker = [this](Task t) { worker_.push_back(std::move(t)); },
        .on_main =
            [this](Task t) {
              // The store's and the requests' threads come through here too, so the push is locked
              // and then wakes a run_main that sleeps on the empty queue.
              std::lock_guard lock(main_mutex_);
              main_.push_back(std::move(t));
              main_queued_.notify_all();
            },
        .register_shortcut = [](const std::string& a) -> std::expected<void, std::string> {
          // One name succeeds and the others fail with their own text, so a test can see both the
          // null answer and the error passed on.
          if (a == "Alt+Space") return {};
          return std::unexpected("the shortcut " + a + " cannot be registered");
        },
        .write_clipboard = [](const std::string&) { return true; },
        .relaunch = [] {},
        .page_painted = nullptr,
        .version = "0.0.28",
        .page_settings = {{"makerServiceUrl", nullptr}},
        .http_scope = {"http://127.0.0.1:1/api/*"},
    });
  }

  // Posts a message; the answer, once there is one.
  std::shared_ptr<std::optional<BridgeReply>> post(const std::string& message) {
    // The callback may run long after post has returned, so both share ownership of the slot. The
    // pointer is set from the start and the optional inside stays empty until the answer:
    // `EXPECT_FALSE(*answer)` means "not answered yet", not "answered with an error".
    auto answer = std::make_shared<std::optional<BridgeReply>>();
    bridge_->handle(message, [answer](BridgeReply r) {
      // A failed ASSERT leaves just this callback, so a second answer is reported and the first
      // one is kept.
      ASSERT_FALSE(answer->has_value()) << "answered twice";
      *answer = std::move(r);
    });
    return answer;
  }

  static void run(std::deque<Task>& queue) {
    while (!queue.empty()) {
      // The task leaves the queue before it runs, so it may push further tasks; the loop runs
      // those as well.
      Task t = std::move(queue.front());
      queue.pop_front();
      t();
    }
  }
  // Runs the main thread's tasks, after waiting for one when `wait` is set.
  void run_main(bool wait = false) {
    // Drains the queue until it is empty. With `wait` set it blocks without a time limit for the
    // first task, so call it that way only when an answer is still due.
    for (;;) {
      Task t;
      {
        std::unique_lock lock(main_mutex_);
        // The condition is tested before sleeping, so a task queued before this call is not
        // missed.
        if (wait) main_queued_.wait(lock, [&] { return !main_.empty(); });
        if (main_.empty()) return;
        t = std::move(main_.front());
        main_.pop_front();
      }
      // Only the first task is waited for. Waiting again after it could block for good, as no
      // other task need be coming.
      wait = false;
      // Runs after the lock's scope has ended: a task that queues another main-thread task locks
      // the same mutex, and would deadlock if it were still held here.
      t();
    }
  }
  size_t main_queued() {
    std::lock_guard lock(main_mutex_);
    return main_.size();
  }

  // Comes before state_ and store_, which keep their files in this folder, so it is made before
  // them and removed after them.
  testing::TempDir dir_;
  app::AppState state_{std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()};
  app::TaskPool pool_{1};
  commands::CommandBodies bodies_;
  std::unique_ptr<commands::CommandDispatcher> dispatcher_;
  FakeWindow window_;
  PageStore store_{dir_ / kPageStoreFile};
  // No endpoint is given, so a check ends in "no update service is set" without any network.
  Updater updater_{UpdaterOptions{}};
  std::mutex main_mutex_;
  std::condition_variable main_queued_;
  std::deque<Task> worker_, main_;
  // Declared last and so destroyed first, while the dispatcher, window, store, updater and queues
  // it was given still exist.
  std::unique_ptr<PageBridge> bridge_;
};

TEST_F(Bridge, CommandsRunOnAWorkerAndAreAnsweredOnTheMainThread) {
  auto binary = post(R"({"channel":"command","op":"invoke","name":"get_this_binary","args":{}})");
  auto unknown = post(R"({"channel":"command","op":"invoke","name":"nope"})");
  // The unknown name is queued like the known one; its error comes back by the same path as a
  // result.
  EXPECT_EQ(worker_.size(), 2u);
  EXPECT_FALSE(*binary) << "nothing runs on the main thread";
  run(worker_);
  EXPECT_FALSE(*binary) << "the answer waits for the main thread";
  run_main();
  EXPECT_EQ(*binary, BridgeReply("/opt/quelto"));
  EXPECT_EQ(*unknown, BridgeReply(std::unexpected(std::string("command nope not found"))));
}

TEST_F(Bridge, WindowCommandsRunOnTheMainThreadAtOnce) {
  auto hidden = post(R"({"channel":"command","op":"invoke","name":"hide_window","args":{}})");
  // The command has already run inside post, so the window is hidden before any queue is run. Just
  // its answer waits for run_main. The title names the next action, hence "Show" for a hidden
  // window.
  EXPECT_TRUE(worker_.empty());
  EXPECT_FALSE(window_.visible);
  EXPECT_EQ(window_.title, "Show");
  run_main();
  EXPECT_EQ(*hidden, BridgeReply(nullptr));

  // The page's own window operations keep the tray item naming the action
  // the window's state allows, as the commands do.
  auto shown = post(R"({"channel":"window","op":"show"})");
  auto visible = post(R"({"channel":"window","op":"isVisible"})");
  // Unlike the command above, these operations are answered inside post, so no run_main is needed
  // before reading them.
  EXPECT_EQ(*shown, BridgeReply(nullptr));
  EXPECT_EQ(*visible, BridgeReply(true));
  EXPECT_EQ(window_.title, "Hide");
  auto hidden_by_page = post(R"({"channel":"window","op":"hide"})");
  EXPECT_EQ(*hidden_by_page, BridgeReply(nullptr));
  EXPECT_EQ(window_.title, "Show");
  EXPECT_EQ(window_.calls.back(), "title Show");
}

TEST_F(Bridge, StoreShortcutAndAppAnswerAtOnce) {
  EXPECT_EQ(*post(R"({"channel":"store","op":"get","key":"user"})"), BridgeReply(nullptr));
  EXPECT_EQ(*post(R"({"channel":"store","op":"set","key":"user","value":{"userEmail":"a@b.c"}})"), BridgeReply(nullptr));
  // A successful set and a get of a missing key both answer null, so this second get is what shows
  // that the value was kept.
  EXPECT_EQ(*post(R"({"channel":"store","op":"get","key":"user"})"), BridgeReply(BridgeJson{{"userEmail", "a@b.c"}}));
  EXPECT_EQ(*post(R"({"channel":"shortcut","op":"register","accelerator":"Alt+Space"})"), BridgeReply(nullptr));
  EXPECT_EQ(*post(R"({"channel":"shortcut","op":"register","accelerator":"Alt+X"})"),
            BridgeReply(std::unexpected(std::string("the shortcut Alt+X cannot be registered"))));
  EXPECT_EQ(*post(R"({"channel":"app","op":"version"})"), BridgeReply("0.0.28"));
  EXPECT_EQ(*post(R"({"channel":"app","op":"settings"})"), BridgeReply(BridgeJson{{"makerServiceUrl", nullptr}}));
  // Both queues are still empty, so each answer above was given inside post.
  EXPECT_TRUE(worker_.empty() && main_queued() == 0);
}

TEST_F(Bridge, SavesAreWrittenOffTheMainThreadInTheOrderAskedAndAnsweredOnIt) {
  std::vector<std::shared_ptr<std::optional<BridgeReply>>> saves;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(*post(R"({"channel":"store","op":"set","key":"n","value":)" + std::to_string(i) + "}"),
              BridgeReply(nullptr));
    saves.push_back(post(R"({"channel":"store","op":"save"})"));
    // This holds even if the store has already written the file, because the loop never runs the
    // main queue.
    EXPECT_FALSE(*saves.back()) << "a save is answered once written, through the main thread's queue";
  }
  // Waits for the writes still pending, so the file read next holds the last of the values 0 to
  // 19.
  store_.flush();
  EXPECT_EQ(testing::read_file(dir_ / kPageStoreFile), R"({"n":19})") << "an earlier save overwrote a later one";
  for (const auto& save : saves) {
    // One run_main may deliver the answers of several saves. Waiting again for a save that is
    // already answered could block forever, with nothing left to queue.
    if (!*save) run_main(/*wait=*/true);
    EXPECT_EQ(*save, BridgeReply(nullptr));
  }
  EXPECT_TRUE(worker_.empty());
}

TEST_F(Bridge, RefusalsAnswerWithTheirReason) {
  struct Case {
    const char* message;
    const char* error;
  };
  // The scope set in the fixture allows port 1, so the same path on port 2 is refused. The JSON
  // escapes in the header value become a real CR LF, which would begin a second header line in the
  // request.
  const Case cases[] = {
      {"not json", "the message is not a JSON object"},
      {R"({"channel":"disk","op":"format"})", "unknown operation disk.format"},
      {R"({"channel":"window","op":"close"})", "unknown operation window.close"},
      {R"({"channel":"http","op":"request","request":{"url":"http://127.0.0.1:2/api/x","method":"GET"}})",
       "the address http://127.0.0.1:2/api/x is not allowed"},
      {R"({"channel":"http","op":"request","request":{"url":"http://127.0.0.1:1/api/x","method":"PUT"}})",
       "the method PUT is not allowed"},
      {R"({"channel":"http","op":"request","request":{"url":"http://127.0.0.1:1/api/x","method":"GET",
          "headers":{"X-A":"1\r\nHost: evil"}}})",
       "the header X-A is not allowed"},
  };
  // The answer is read without running a queue, so each refusal must be given while the message is
  // being handled.
  for (const Case& c : cases) EXPECT_EQ(*post(c.message), BridgeReply(std::unexpected(std::string(c.error)))) << c.message;
  EXPECT_TRUE(worker_.empty()) << "nothing refused reaches a worker";

  // The updater's operations run on the bridge's request threads.
  auto check = post(R"({"channel":"updater","op":"check"})");
  // The answer is queued from another thread at some later moment, so a plain run_main could find
  // the queue empty and return too early.
  run_main(/*wait=*/true);
  EXPECT_EQ(*check, BridgeReply(std::unexpected(std::string("no update service is set"))));
  auto install = post(R"({"channel":"updater","op":"install"})");
  run_main(/*wait=*/true);
  EXPECT_EQ(*install, BridgeReply(std::unexpected(std::string("no verified update to install"))));
}

TEST(PageHttpScope, OnlyAddressesUnderAPatternPass) {
  const std::vector<std::string> scope = {"https://maker.example/api/*", "https://suggest.example/complete/*",
                                          "http://127.0.0.1:8787/*"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://maker.example/api/new_user", true},
      {"https://suggest.example/complete/search?q=a&hl=en", true},
      {"http://127.0.0.1:8787/anything/at/all", true},
      {"https://maker.example/apiary", false},
      {"https://maker.example/api/../admin", false},
      {"https://maker.example/api/%2e%2e/admin", false},
      {"https://maker.example.evil.test/api/x", false},
      {"https://maker.example@evil.test/api/x", false},
      {"http://maker.example/api/x", false},
      {"http://127.0.0.1:8788/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_http_scope(c.url, scope), c.allowed) << c.url;
  // An empty scope allows nothing.
  EXPECT_FALSE(in_http_scope("https://maker.example/api/x", {}));
}

TEST(X11Accelerator, PageNamesBecomeKeybinderNames) {
  // Modifiers go into angle brackets. X key names are case-sensitive, so "Space" and single
  // letters become lower case while "F1" keeps its capital.
  EXPECT_EQ(x11_accelerator("Alt+Space"), "<Alt>space");
  EXPECT_EQ(x11_accelerator("CommandOrControl+Shift+K"), "<Ctrl><Shift>k");
  EXPECT_EQ(x11_accelerator("Super+F1"), "<Super>F1");
  EXPECT_EQ(x11_accelerator("Alt+A"), "<Alt>a");
}

}  // namespace
}  // namespace quelto::shell
