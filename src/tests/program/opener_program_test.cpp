// Opening files and starting applications from the page, with the program's
// window on a desktop of the test's own: each call answers once the opener
// runs, other calls are answered while it still runs, and a failure that
// comes later, however late, still reaches the page, which shows it as its
// toast; a program the opener handed the file to that ends later, however
// it ends, is no failure. The test decides what the opener finds: its PATH
// holds only a stand-in xdg-open, which hands everything but its own kinds
// of file to the real one, and the real gio, so no terminal program can be
// found; the test's own viewer opens PNG images.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// when nothing opens the file. The opener of any other file writes its
// process id to "<file>.opener"; it hands a file of its two own kinds to the
// viewer, by becoming it or by waiting for it and passing on how it ended,
// and everything else to the real xdg-open, which runs the viewer for a PNG
// image and waits for it.
constexpr const char* kStandInOpener = R"(#!/bin/sh
case "$1" in
  *.quelto-held)
    "@FLOCK@" -s "@GATE@" true
    echo "xdg-open: no method available for opening '$1'" >&2
    exit 3 ;;
esac
echo $$ > "$1.opener"
case "$1" in
  *.quelto-exec) exec "@VIEWER@" "$1" ;;
  *.quelto-wait) "@VIEWER@" "$1"; exit $? ;;
esac
PATH="@SYSTEM_PATH@" exec "@XDG_OPEN@" "$@"
)";

// Writes its process id to "<file>.viewer", then shows the file until the
// test ends it (or lets the held openers go).
constexpr const char* kViewer = R"(#!/bin/sh
echo $$ > "$1.viewer"
exec "@FLOCK@" -s "@GATE@" true
)";

// The page's helpers for a probe: `call` a command, `record` a value in the
// page store, where the test reads it, and `toastNumber(n)`, the n-th toast
// the page shows, as the user reads it.
constexpr const char* kProbeStart = R"(addEventListener("load", async () => {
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
)";
constexpr const char* kProbeEnd = "});";

// Opens and starts through the bridge, and records each answer with the
// toast that follows it.
constexpr const char* kFailuresProbe = R"(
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
)";

// Opens each file that is handed to the viewer, then the held one: once the
// test lets that go, its failure is the first toast.
constexpr const char* kHandedProbe = R"(
  const handed = [];
  for (const file of @HANDED@) handed.push(await call("open_file_with_powershell", { filePathToOpen: file }));
  await record("probe-handed", handed);
  const held = await call("open_file_with_powershell", { filePathToOpen: "@HELD@" });
  await record("probe-refused", { held, toast: await toastNumber(1) });
)";

// A PNG image of one pixel.
constexpr unsigned char kOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x00, 0x00, 0x01, 0x01, 0x00, 0x05, 0x18, 0xd8,
    0x4e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The number a stand-in wrote to `file`, once it is there.
std::optional<pid_t> written_pid(testing::RunningProgram& program, const fs::path& file) {
  std::optional<pid_t> pid;
  testing::eventually(program, [&] {
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    const std::string text = testing::read_file(file);
    if (text.empty() || text.back() != '\n') return false;
    pid = static_cast<pid_t>(std::stol(text));
    return true;
  });
  return pid;
}

// Whether the process behind `pidfd` is gone, reaped by whoever waited for it.
bool reaped(int pidfd) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0 && errno == ESRCH;
}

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
    // xdg-open learns a file's type from it where the desktop has no tool of its own.
    if (!xdg_open || !gio || !flock || !fs::exists("/usr/bin/file"))
      throw std::runtime_error("xdg-open, gio, flock and /usr/bin/file are needed");
    for (const char* folder : {"home", "work", "bin"}) fs::create_directories(dir_ / folder);
    const auto script = [&](const char* text, const fs::path& file) {
      std::string made = text;
      replace_all(made, "@FLOCK@", *flock);
      replace_all(made, "@GATE@", gate_file().string());
      replace_all(made, "@SYSTEM_PATH@", kSystemPath);
      replace_all(made, "@XDG_OPEN@", *xdg_open);
      replace_all(made, "@VIEWER@", viewer().string());
      testing::write_file(file, made);
      ::chmod(file.c_str(), 0755);
    };
    script(kStandInOpener, dir_ / "bin" / "xdg-open");
    script(kViewer, viewer());
    fs::create_symlink(*gio, dir_ / "bin" / "gio");

    testing::write_file(gate_file(), "");
    gate_ = ::open(gate_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (gate_ < 0 || ::flock(gate_, LOCK_EX) != 0) throw std::runtime_error("cannot hold the gate");
    testing::write_file(held_file(), "held");

    fs::create_directories(application_file().parent_path());
    testing::write_file(application_file(),
                        "[Desktop Entry]\nType=Application\nName=Terminal Tool\nExec=/bin/true\nTerminal=true\n");
    testing::write_file(application_file().parent_path() / "quelto-viewer.desktop",
                        "[Desktop Entry]\nType=Application\nName=Viewer\nNoDisplay=true\nExec=" + viewer().string() +
                            " %f\n");
    fs::create_directories(dir_ / "home" / ".config");
    testing::write_file(dir_ / "home" / ".config" / "mimeapps.list",
                        "[Default Applications]\nimage/png=quelto-viewer.desktop\n");
    // Past the welcome screen, where the page shows its toasts.
    fs::create_directories(store_file().parent_path());
    fs::permissions(store_file().parent_path(), fs::perms::owner_all);
    testing::write_file(store_file(), R"({"onboarding_quelto": {"isFirstTime": false}})");
  }
  ~OpenerProgram() override { release_openers(); }

  // The page runs `body` with the probe's helpers once it has loaded; the
  // marks in it name the test's files.
  void write_probe(const std::string& body) const {
    std::string probe = std::string(kProbeStart) + body + kProbeEnd;
    replace_all(probe, "@MISSING@", missing_file().string());
    replace_all(probe, "@HELD@", held_file().string());
    replace_all(probe, "@APPLICATION@", kApplicationId);
    testing::write_file(dir_ / "probe.js", probe);
  }

  ::testing::AssertionResult desktop_ready() {
    if (xvfb_.name().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    testing::Screen screen(xvfb_.name());
    if (!screen.open()) return ::testing::AssertionFailure() << "cannot open the screen";
    if (!testing::eventually(openbox_.program(), [&] { return screen.managed(); }))
      return ::testing::AssertionFailure() << "openbox did not take the screen: " << openbox_.program().err();
    return ::testing::AssertionSuccess();
  }

  fs::path viewer() const { return dir_ / "viewer"; }
  fs::path gate_file() const { return dir_ / "gate"; }
  fs::path held_file() const { return dir_ / "work" / "report.quelto-held"; }
  fs::path missing_file() const { return dir_ / "work" / "gone.txt"; }
  fs::path application_file() const { return dir_ / "home" / ".local" / "share" / "applications" / kApplicationId; }
  fs::path store_file() const { return dir_ / "home" / ".local" / "share" / "quelto" / shell::kPageStoreFile; }

  // What the day's log file holds (the one file of the log folder).
  std::string log_file_text() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(store_file().parent_path() / "log", ec))
      text += testing::read_file(entry.path());
    return text;
  }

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
  ASSERT_TRUE(desktop_ready());
  write_probe(kFailuresProbe);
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
  // The log keeps each failure too, on the console and in the log file a
  // user sends in.
  const std::string log_file = log_file_text();
  for (const std::string& line : {"the file " + missing_file().string() + " could not be opened: file '",
                                  "the application " + std::string(kApplicationId) + " could not be opened: ",
                                  "the file " + held_file().string() + " could not be opened: no method available"}) {
    EXPECT_NE(program->out().find(line), std::string::npos) << line << "\n" << program->out();
    EXPECT_NE(log_file.find(" - WARN - platform::opener - " + line), std::string::npos) << line << "\n" << log_file;
  }
}

// The opener hands each file to the viewer, which the test then ends with
// SIGTERM, long after the opening: the real xdg-open runs it for a PNG image
// and waits for it, one stand-in becomes it, another waits for it and passes
// on how it ended. None of that is a failure to open; the opener that then
// refuses its file is still told, as the first toast.
TEST_F(OpenerProgram, AViewerEndedLaterIsNoFailureToOpen) {
  ASSERT_TRUE(desktop_ready());
  const std::vector<fs::path> handed = {dir_ / "work" / "picture.png", dir_ / "work" / "picture.quelto-exec",
                                        dir_ / "work" / "picture.quelto-wait"};
  nlohmann::json files = nlohmann::json::array();
  for (const fs::path& file : handed) {
    testing::write_file(file, std::string_view(reinterpret_cast<const char*>(kOnePixelPng), sizeof kOnePixelPng));
    files.push_back(file.string());
  }
  std::string probe_body = kHandedProbe;
  replace_all(probe_body, "@HANDED@", files.dump());
  write_probe(probe_body);
  auto program = start();

  const nlohmann::json answers = probe(*program, "probe-handed");
  ASSERT_EQ(answers, nlohmann::json::array({{{"answer", nullptr}}, {{"answer", nullptr}}, {{"answer", nullptr}}}))
      << program->out() << program->err();
  for (const fs::path& file : handed) {
    const std::optional<pid_t> opener = written_pid(*program, file.string() + ".opener");
    const std::optional<pid_t> viewer = written_pid(*program, file.string() + ".viewer");
    ASSERT_TRUE(opener && viewer) << file << "\n" << program->out() << program->err();
    const int opener_end = static_cast<int>(::syscall(SYS_pidfd_open, *opener, 0));
    ASSERT_GE(opener_end, 0) << file << ": the opener ended before its viewer";
    ASSERT_EQ(::kill(*viewer, SIGTERM), 0) << file;
    // Reaped by the program, which has then judged how the opener ended.
    EXPECT_TRUE(testing::eventually(*program, [&] { return reaped(opener_end); })) << file;
    ::close(opener_end);
  }

  release_openers();
  const nlohmann::json refused = probe(*program, "probe-refused");
  EXPECT_EQ(refused, nlohmann::json({{"held", {{"answer", nullptr}}},
                                     {"toast", {{"title", "Cannot open this file"},
                                                {"description", "no method available for opening '" +
                                                                    held_file().string() + "'"}}}}))
      << program->out() << program->err();

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(testing::kDesktopEndLimit), 0) << program->out() << program->err();
  for (const fs::path& file : handed)
    EXPECT_EQ(program->out().find("the file " + file.string() + " could not be opened"), std::string::npos)
        << program->out();
  EXPECT_NE(program->out().find("the file " + held_file().string() + " could not be opened"), std::string::npos)
      << program->out();
}

}  // namespace
}  // namespace quelto::opener_program_test
