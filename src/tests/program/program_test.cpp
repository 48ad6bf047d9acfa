// The program binary itself, started as a user would start it: a fresh home,
// data and runtime folder, no display, settings from the environment and a
// ".env" file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/core/index.h"
#include "index_engine/query/term_query.h"
#include "index_engine/reader/index_reader.h"
#include "src/files/file_index_store.h"
#include "src/tests/app/loopback_http_server.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = testing::kProgramStartLimit;
constexpr auto kEndLimit = testing::kProgramEndLimit;
constexpr const char* kRunning = testing::kRunningWithoutWindow;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class Program : public ::testing::Test {
 protected:
  Program() {
    fs::create_directories(home());
    fs::create_directories(work());
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path work() const { return dir_ / "work"; }
  fs::path runtime() const { return dir_ / "runtime"; }  // missing until the program makes it
  fs::path data() const { return home() / ".local" / "share" / "quelto"; }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = testing::headless_program_environment(home(), runtime());
    for (const auto& [name, value] : extra_env_) env[name] = value;
    return env;
  }

  std::unique_ptr<testing::RunningProgram> start(std::vector<std::string> args = {}) const {
    return std::make_unique<testing::RunningProgram>(QUELTO_PROGRAM_PATH, args, environment(), work());
  }

  // Every console line is whole: a log line starts with its level and holds
  // no other, and the program's own printed lines are as printed.
  static void expect_whole_lines(const std::string& out) {
    const char* levels[] = {"[ERROR] ", "[WARN] ", "[INFO] ", "[DEBUG] "};
    const char* printed[] = {"Running migrations...", "Migration ran successfully", "Error running migration: ",
                             "quelto, ["};
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      bool known = line.empty();
      for (const char* start : levels) known = known || line.starts_with(start);
      for (const char* start : printed) known = known || line.starts_with(start);
      EXPECT_TRUE(known) << "torn line: " << line;
      for (const char* level : levels) EXPECT_EQ(line.find(level, 1), std::string::npos) << "torn line: " << line;
    }
  }

  // Opens the file index the program keeps in `idx` and expects `file` found
  // there by its path, once.
  static void expect_indexed_once(const fs::path& idx, const fs::path& file) {
    auto index = korvane::Index::open_in_dir(idx);
    ASSERT_TRUE(index.has_value()) << index.error().display();
    // A snapshot: a reader that follows commits leaves a reload behind it that can
    // take the meta lock, making a file in the folder, after the reader is gone.
    auto reader = korvane::IndexReaderBuilder(*index).reload_policy(korvane::ReloadPolicy::Manual).try_into_reader();
    ASSERT_TRUE(reader.has_value()) << reader.error().display();
    const korvane::LeasedItem searcher = reader->searcher();
    const std::string path = file.string();
    const korvane::TermQuery query(
        korvane::Term::from_field_bytes(files::FileIndexFields{}.path, std::vector<uint8_t>(path.begin(), path.end())),
        korvane::IndexRecordOption::Basic);
    auto hits = searcher->search(query, korvane::TopDocs::with_limit(10));
    ASSERT_TRUE(hits.has_value()) << hits.error().display();
    EXPECT_EQ(hits->size(), 1u);
  }

  testing::TempDir dir_;
  std::map<std::string, std::string> extra_env_;
};

TEST_F(Program, FirstCopyKeepsItsFilesPrivateAndALaterCopyHandsOverAndEnds) {
  auto first = start();
  ASSERT_TRUE(first->wait_for_output(kRunning, kStartLimit)) << first->out() << first->err();

  struct Expected {
    fs::path path;
    mode_t mode;
  };
  const Expected modes[] = {
      {runtime(), 0700},
      {runtime() / "com.quelto.dev.lock", 0600},
      {data() / "log", 0700},
  };
  for (const Expected& e : modes) EXPECT_EQ(mode_of(e.path), e.mode) << e.path;
  ASSERT_TRUE(fs::exists(data() / "log"));
  for (const auto& entry : fs::directory_iterator(data() / "log"))
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
  EXPECT_TRUE(fs::exists(work() / "store.sqlite"));

  auto later = start({"--from-later-copy"});
  EXPECT_EQ(later->wait_for_exit(kEndLimit), 0) << later->out() << later->err();
  EXPECT_NE(later->out().find("quelto is running already; handed over to it"), std::string::npos) << later->out();
  EXPECT_EQ(later->out().find("Running migrations"), std::string::npos) << "a later copy touches nothing";
  EXPECT_TRUE(first->wait_for_output("\"--from-later-copy\"], " + work().string() + "\n", kStartLimit))
      << first->out();

  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_for_exit(kEndLimit), 0) << first->err();
  EXPECT_NE(first->out().find("Running migrations...\nMigration ran successfully\n"), std::string::npos);
  expect_whole_lines(first->out());
}

// The home folder is walked first, committed, and only then does the walk
// move on to the drives, which the test does not wait for.
TEST_F(Program, TheFirstStartIndexesTheHomeFolder) {
  fs::create_directories(home() / "Documents");
  testing::write_file(home() / "Documents" / "plan.txt", "");
  auto program = start();
  ASSERT_TRUE(program->wait_for_output("[INFO] start walk root " + home().string() + "\n", kStartLimit))
      << program->out() << program->err();

  ASSERT_NO_FATAL_FAILURE(expect_indexed_once(data() / "queltocachedata" / "idx", home() / "Documents" / "plan.txt"));

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->err();
  for (const char* line : {"[INFO] init version 0.6.1\n", "[INFO] need reindex: true\n"})
    EXPECT_NE(program->out().find(line), std::string::npos) << line;
}

// An index that does not open at the next start is set aside for an empty
// one; the records of what the old one held go with it, so the home folder
// that was walked into the old index is walked again into the new one.
TEST_F(Program, AnIndexSetAsideAtStartIsFilledAgain) {
  fs::create_directories(home() / "Documents");
  testing::write_file(home() / "Documents" / "plan.txt", "");
  const fs::path idx = data() / "queltocachedata" / "idx";
  const std::string walked = "[INFO] start walk root " + home().string() + "\n";
  {
    auto program = start();
    ASSERT_TRUE(program->wait_for_output(walked, kStartLimit)) << program->out() << program->err();
    program->signal(SIGTERM);
    ASSERT_EQ(program->wait_for_exit(kEndLimit), 0) << program->err();
  }
  testing::write_file(idx / ".managed.json", "[");

  auto program = start();
  ASSERT_TRUE(program->wait_for_output(walked, kStartLimit)) << program->out() << program->err();
  ASSERT_NO_FATAL_FAILURE(expect_indexed_once(idx, home() / "Documents" / "plan.txt"));

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->err();
  EXPECT_NE(program->out().find("and started a new index\n"), std::string::npos) << program->out();
  EXPECT_EQ(program->out().find("home walked"), std::string::npos) << program->out();
}

TEST_F(Program, ALaterCopyFindingALockButNoListenerFailsHonestly) {
  fs::create_directories(runtime());
  const int held = ::open((runtime() / "com.quelto.dev.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto later = start();
  const std::optional<int> status = later->wait_for_exit(kEndLimit);
  ::close(held);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(later->err().find("did not answer"), std::string::npos) << later->err();
  EXPECT_EQ(later->out().find("handed over"), std::string::npos) << later->out();
  EXPECT_FALSE(fs::exists(work() / "store.sqlite"));
}

TEST_F(Program, SigtermDuringASlowRequestEndsTheProgram) {
  std::promise<void> arrived, release;
  std::shared_future<void> released = release.get_future().share();
  testing::LoopbackHttpServer rates([&](const testing::HttpExchange&) {
    arrived.set_value();
    released.wait();  // the service does not answer while the program runs
    return testing::CannedResponse{200, "{}"};
  });
  extra_env_["QUELTO_CURRENCY_SERVICE_URL"] = rates.base_url();
  auto program = start();
  const bool requested = arrived.get_future().wait_for(kStartLimit) == std::future_status::ready;
  if (requested) program->signal(SIGTERM);
  // Far below the request's own 30-second limit.
  const std::optional<int> status = program->wait_for_exit(10s);
  release.set_value();
  ASSERT_TRUE(requested) << program->out() << program->err();
  ASSERT_TRUE(status.has_value()) << "the program waited for the request";
  EXPECT_EQ(*status, 0) << program->err();
  EXPECT_NE(program->out().find("aborted because the program is stopping"), std::string::npos) << program->out();
}

TEST_F(Program, SettingsComeFromTheEnvironmentAndATrustedDotenvFileOnly) {
  const fs::path elsewhere = dir_ / "elsewhere";
  struct Case {
    const char* what;
    mode_t mode;
    fs::path expected_data;
    const char* note;
  };
  const Case cases[] = {
      {"own file", 0600, elsewhere, "passed over BROWSER"},
      {"a file others may write", 0666, data(), ".env is ignored: users other than its owner may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(elsewhere);
    fs::remove_all(data());
    testing::write_file(work() / ".env", "QUELTO_DATA_DIR=" + elsewhere.string() + "\nBROWSER=/bin/false\n");
    ASSERT_EQ(::chmod((work() / ".env").c_str(), c.mode), 0);
    auto program = start();
    ASSERT_TRUE(program->wait_for_output(kRunning, kStartLimit)) << program->out() << program->err();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->err();
    EXPECT_TRUE(fs::exists(c.expected_data / "log")) << "the log lies in the data folder";
    EXPECT_NE(program->out().find(c.note), std::string::npos) << program->out();
    expect_whole_lines(program->out());
  }
}

// Whether `number` is set in a signal mask line of /proc/<pid>/status
// ("SigCgt:", "SigBlk:", ...); false while the line cannot be read.
bool signal_in_status(pid_t pid, const std::string& mask, int number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(mask + ":")) {
      const uint64_t bits = std::stoull(line.substr(mask.size() + 1), nullptr, 16);
      return (bits >> (number - 1) & 1) != 0;
    }
  return false;
}

// When a stop signal arrives, and whether the program has a window.
struct StopMoment {
  const char* name;
  std::optional<std::chrono::milliseconds> after_start;  // none: once the home folder's walk is committed
};
const StopMoment kStopMoments[] = {
    {"At200ms", 200ms}, {"At1s", 1s}, {"At3s", 3s}, {"AfterTheFirstWalk", std::nullopt}};

void PrintTo(const StopMoment& moment, std::ostream* out) { *out << moment.name; }

using StopCase = std::tuple<int, StopMoment, bool>;

class ProgramStop : public Program, public ::testing::WithParamInterface<StopCase> {};

// SIGTERM and SIGINT end the program in order whenever they arrive, at
// start-up as well as later, with or without a window: whichever thread the
// kernel hands the signal to (a library's thread started before the program's
// own code runs too), the program stops itself and says so.
TEST_P(ProgramStop, EndsInOrderWheneverTheSignalArrives) {
  const auto& [number, moment, windowed] = GetParam();
  std::optional<testing::VirtualDisplay> display;
  if (windowed) {
    display.emplace(1280, 800);
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    extra_env_["DISPLAY"] = display->name();
    // GTK, fontconfig and the web engine keep their caches until the process
    // ends: leak reports would be theirs.
    extra_env_["ASAN_OPTIONS"] = (std::getenv("ASAN_OPTIONS") ? std::string(std::getenv("ASAN_OPTIONS")) + ":" : "") +
                                 "detect_leaks=0";
    extra_env_["UBSAN_OPTIONS"] =
        (std::getenv("UBSAN_OPTIONS") ? std::string(std::getenv("UBSAN_OPTIONS")) + ":" : "") +
        "print_stacktrace=1:suppressions=" +
        (testing::source_dir() / "src" / "tests" / "program" / "webkit_ubsan.supp").string();
  }
  const auto started = std::chrono::steady_clock::now();
  auto program = start();

  // A signal that comes while the libraries load, before the program's own
  // first instruction, can only end it by the default action; so the moments
  // count from when the program has taken the stop signals in hand (or, were
  // it to leave them uncaught, has begun to print), if that comes later.
  const auto deadline = started + kStartLimit;
  while (!signal_in_status(program->pid(), "SigCgt", SIGTERM) && program->out().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never started";
    ASSERT_FALSE(program->wait_for_exit(1ms).has_value()) << program->out() << program->err();
  }
  EXPECT_TRUE(signal_in_status(program->pid(), "SigIgn", SIGPIPE)) << "a closed peer would end the program";

  if (moment.after_start) {
    const auto due = started + *moment.after_start;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    // Waiting for its end reads the outputs meanwhile.
    if (left > 0ms) {
      ASSERT_FALSE(program->wait_for_exit(left).has_value()) << program->out() << program->err();
    }
  } else {
    ASSERT_TRUE(program->wait_for_output("[INFO] start walk root " + home().string() + "\n", kStartLimit))
        << program->out() << program->err();
  }
  program->signal(number);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->out() << program->err();
  EXPECT_NE(program->out().find("[INFO] stopping\n"), std::string::npos) << program->out() << program->err();
}

std::string stop_case_name(const ::testing::TestParamInfo<StopCase>& info) {
  const auto& [number, moment, windowed] = info.param;
  return std::string(number == SIGTERM ? "Sigterm" : "Sigint") + moment.name + (windowed ? "WithAWindow" : "Headless");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStop,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT), ::testing::ValuesIn(kStopMoments),
                                            ::testing::Bool()),
                         stop_case_name);

}  // namespace
}  // namespace quelto
