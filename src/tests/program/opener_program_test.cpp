// Opening files and starting applications from the page, with the program's
// window on a desktop of the test's own: each call answers once the opener
// runs, other calls are answered while it still runs, and a failure that
// comes later, however late, still reaches the page, which shows it as its
// toast. The test decides what the opener finds: its PATH holds only a
// stand-in xdg-open, which hands everything but the held files to the real
// one, and the real gio, so no terminal program can be found.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <string>

#include "common/testing/temp_dir.h"
#include "src/platform/process_launcher_linux.h"
#include "src/shell/page_store.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

namespace quelto::opener_program_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kApplicationId = "quelto-terminal-tool.desktop";

// A held file waits until the test lets it go, then fails as xdg-open fails
// when nothing opens the file.
constexpr const char* kStandInOpener = R"(#!/bin/sh
case "$1" in
  *.quelto-held)
    "@FLOCK@" -s "@GATE@" true
    echo "xdg-open: no method available for opening '$1'" >&2
    exit 3 ;;
esac
PATH="@SYSTEM_PATH@" exec "@XDG_OPEN@" "$@"
)";

// Runs inside the real page after it loads: opens and starts through the
// bridge, records each answer with the toast that follows it in the page
// store, where the test reads them.
constexpr const char* kProbe = R"(addEventListener("load", async () => {
  const host = window.webkit.messageHandlers.quelto;
  const post = (message) => host.postMessage(message);
  const record = async (key, value) => {
    await post({ channel: "store", op: "set", key, value });
    await post({ channel: "store", op: "save" });
  };
  const call = (name, args) => post({ channel: "command", op: "invoke", name, args })
    .then((answer) => ({ answer }), (e) => ({ refused: String(e && e.message !== undefined ? e.message : e) }));
  // Every toast the page shows, in order, as the user reads it.
  const toasts = [];
  const waiting = [];
  let shown = false;
  new MutationObserver(() => {
    const toast = document.querySelector(".toast");
    if (toast && !shown) {
      toasts.push({ title: toast.querySelector(".toast-title").textContent,
                    description: toast.querySelector(".toast-description").textContent });
      for (const check of waiting.splice(0)) check();
    }
    shown = !!toast;
  }).observe(document.body, { childList: true, subtree: true });
  const toastNumber = (n) => new Promise((resolve) => {
    const check = () => (toasts.length >= n ? resolve(toasts[n - 1]) : waiting.push(check));
    check();
  });

  // The real xdg-open, on a file that is not there.
  const missing = await call("open_file_with_powershell", { filePathToOpen: "@MISSING@" });
  await record("probe-missing", { missing, toast: await toastNumber(1) });

  // An application that needs a terminal, started the way the home page
  // starts one: the window hides first.
  await post({ channel: "window", op: "hide" });
  const launched = await call("launch_app", { someId: "@APPLICATION@" });
  const toast = await toastNumber(2);
  const visible = await post({ channel: "window", op: "isVisible" });
  await record("probe-launch", { launched, toast, visible });

  // More held opens than the command pool has workers, and a listing behind
  // them: all answered while every opener still waits.
  const held = await Promise.all([1, 2, 3, 4, 5].map(() => call("open_file_with_powershell", { filePathToOpen: "@HELD@" })));
  const listing = await call("get_all_processes", {});
  await record("probe-held", { held, listed: typeof listing.answer === "string" && listing.answer.includes("Name    : "),
                               toasts: toasts.length });
  await record("probe-held-toast", await toastNumber(3));
});)";

void replace_all(std::string& text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

class OpenerProgram : public ::testing::Test {
 protected:
  OpenerProgram() {
    const auto xdg_open = platform::find_program("xdg-open", kSystemPath);
    const auto gio = platform::find_program("gio", kSystemPath);
    const auto flock = platform::find_program("flock", kSystemPath);
    if (!xdg_open || !gio || !flock) throw std::runtime_error("xdg-open, gio and flock are needed");
    for (const char* folder : {"home", "work", "bin"}) fs::create_directories(dir_ / folder);
    std::string opener = kStandInOpener;
    replace_all(opener, "@FLOCK@", *flock);
    replace_all(opener, "@GATE@", gate_file().string());
    replace_all(opener, "@SYSTEM_PATH@", kSystemPath);
    replace_all(opener, "@XDG_OPEN@", *xdg_open);
    testing::write_file(dir_ / "bin" / "xdg-open", opener);
    ::chmod((dir_ / "bin" / "xdg-open").c_str(), 0755);
    fs::create_symlink(*gio, dir_ / "bin" / "gio");

    testing::write_file(gate_file(), "");
    gate_ = ::open(gate_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (gate_ < 0 || ::flock(gate_, LOCK_EX) != 0) throw std::runtime_error("cannot hold the gate");
    testing::write_file(held_file(), "held");

    fs::create_directories(application_file().parent_path());
    testing::write_file(application_file(),
                        "[Desktop Entry]\nType=Application\nName=Terminal Tool\nExec=/bin/true\nTerminal=true\n");
    // Past the welcome screen, where the page shows its toasts.
    fs::create_directories(store_file().parent_path());
    fs::permissions(store_file().parent_path(), fs::perms::owner_all);
    testing::write_file(store_file(), R"({"onboarding_quelto": {"isFirstTime": false}})");

    std::string probe = kProbe;
    replace_all(probe, "@MISSING@", missing_file().string());
    replace_all(probe, "@HELD@", held_file().string());
    replace_all(probe, "@APPLICATION@", kApplicationId);
    testing::write_file(dir_ / "probe.js", probe);
  }
  ~OpenerProgram() override { release_openers(); }

  fs::path gate_file() const { return dir_ / "gate"; }
  fs::path held_file() const { return dir_ / "work" / "report.quelto-held"; }
  fs::path missing_file() const { return dir_ / "work" / "gone.txt"; }
  fs::path application_file() const { return dir_ / "home" / ".local" / "share" / "applications" / kApplicationId; }
  fs::path store_file() const { return dir_ / "home" / ".local" / "share" / "quelto" / shell::kPageStoreFile; }

  void release_openers() {
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
  }

  std::unique_ptr<testing::RunningProgram> start() const {
    auto env = testing::desktop_program_environment(dir_.path(), xvfb_.name());
    env["PATH"] = (dir_ / "bin").string();
    env["QUELTO_PAGE_TEST_SCRIPT"] = (dir_ / "probe.js").string();
    return std::make_unique<testing::RunningProgram>(QUELTO_PROGRAM_PATH, std::vector<std::string>{}, env, dir_ / "work");
  }

  nlohmann::json probe(testing::RunningProgram& program, const std::string& key) const {
    return testing::wait_for_page_store_key(program, store_file(), key);
  }

  testing::TempDir dir_;
  int gate_ = -1;
  testing::VirtualDisplay xvfb_{testing::kScreenWidth, testing::kScreenHeight};
  testing::Openbox openbox_{xvfb_.name(), dir_.path()};
};

TEST_F(OpenerProgram, AnswersAtOnceAndShowsALaterFailureAsAToast) {
  ASSERT_FALSE(xvfb_.name().empty()) << "Xvfb did not start";
  testing::Screen screen(xvfb_.name());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(testing::eventually(openbox_.program(), [&] { return screen.managed(); }))
      << "openbox did not take the screen: " << openbox_.program().err();
  auto program = start();

  const nlohmann::json missing = probe(*program, "probe-missing");
  ASSERT_TRUE(missing.is_object()) << program->out() << program->err();
  EXPECT_EQ(missing["missing"], nlohmann::json({{"answer", nullptr}}));
  EXPECT_EQ(missing["toast"], nlohmann::json({{"title", "Cannot open this file"},
                                              {"description", "file '" + missing_file().string() + "' does not exist"}}));

  const nlohmann::json launch = probe(*program, "probe-launch");
  ASSERT_TRUE(launch.is_object()) << program->out() << program->err();
  EXPECT_EQ(launch["launched"], nlohmann::json({{"answer", nullptr}}));
  EXPECT_EQ(launch["toast"]["title"], "Cannot start this application");
  const std::string reason = launch["toast"]["description"].get<std::string>();
  EXPECT_NE(reason.find(application_file().string()), std::string::npos) << reason;
  EXPECT_TRUE(reason.ends_with("Unable to find terminal required for application")) << reason;
  EXPECT_EQ(launch["visible"], true) << "the window stays hidden with the notice";

  // Every call was answered while the test still held all five openers.
  const nlohmann::json held = probe(*program, "probe-held");
  ASSERT_TRUE(held.is_object()) << program->out() << program->err();
  EXPECT_EQ(held["held"], nlohmann::json::array({{{"answer", nullptr}}, {{"answer", nullptr}}, {{"answer", nullptr}},
                                                 {{"answer", nullptr}}, {{"answer", nullptr}}}));
  EXPECT_EQ(held["listed"], true);
  EXPECT_EQ(held["toasts"], 2) << "no held opener has failed yet";

  release_openers();
  const nlohmann::json failed = probe(*program, "probe-held-toast");
  EXPECT_EQ(failed, nlohmann::json({{"title", "Cannot open this file"},
                                    {"description", "no method available for opening '" + held_file().string() + "'"}}))
      << program->out() << program->err();

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(testing::kDesktopEndLimit), 0) << program->out() << program->err();
  EXPECT_EQ(program->err().find("runtime error"), std::string::npos) << program->err();
  // The log keeps each failure too.
  for (const std::string& line : {"the file " + missing_file().string() + " could not be opened: file '",
                                  "the application " + std::string(kApplicationId) + " could not be opened: ",
                                  "the file " + held_file().string() + " could not be opened: no method available"})
    EXPECT_NE(program->out().find(line), std::string::npos) << line << "\n" << program->out();
}

}  // namespace
}  // namespace quelto::opener_program_test
