// The program's file index against what a user's machine does to it: a data
// folder that fills up and is freed again, folders the user excluded, a kill
// while the first walk runs. Each program runs in a user and mount namespace
// of its own, which needs no privileges (unprivileged user namespaces are on
// in a stock Debian): there its only drive is a folder of the test, so the
// walk and the watcher see that tree and nothing else of the machine, and its
// data folder can be a small file system of its own that the test fills
// through /proc/<pid>/root.
#include <lmdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/reader/index_reader.h"
#include "src/files/file_index_store.h"
#include "src/tests/files/stored_paths.h"
#include "src/tests/support/running_program.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a sanitizer build on a busy machine starts slowly. A program that
// hangs fails at these instead of holding the run.
constexpr auto kResilienceStartLimit = 2min;
constexpr auto kResilienceEndLimit = 1min;
// How long a change may take to reach the index on a slow machine.
constexpr auto kIndexedLimit = 2min;

// Runs the program (the last arguments) after making its world: the data
// folder a file system of its own when a size is given, holding what the
// seed folder holds, and a mount table in which the drive folder is the only
// drive, on a block device that sysfs knows.
constexpr const char* kNamespaceScript = R"(set -e
size=$1 data=$2 seed=$3 mounts=$4
shift 4
if [ -n "$size" ]; then
  mount -t tmpfs -o "size=$size,mode=0700" tmpfs "$data"
  cp -R "$seed/." "$data"
fi
mount -t tmpfs -o mode=0755 tmpfs /sys/dev/block
mkdir /sys/dev/block/7:250
mount --bind "$mounts" /proc/$$/mountinfo
exec "$@"
)";

// A mount table text: blanks and backslashes in paths are written octal.
std::string mount_table_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ') out += "\\040";
    else if (c == '\\') out += "\\134";
    else if (c == '\t') out += "\\011";
    else if (c == '\n') out += "\\012";
    else out += c;
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The user's preferences with these exclusions.
std::string preferences_excluding(const std::vector<std::string>& exclusions) {
  std::string list;
  for (const std::string& path : exclusions) list += (list.empty() ? "\"" : ",\"") + path + "\"";
  return R"({"theme":0,"lang":"default","exclude_index_path":[)" + list + R"(],"ext":{}})";
}

class ContainedProgram : public ::testing::Test {
 protected:
  ContainedProgram() {
    for (const fs::path& folder : {home(), data(), seed(), work()}) fs::create_directories(folder);
    testing::write_file(dir_ / "mountinfo",
                        "1 0 7:250 / " + mount_table_path(drive().string()) + " rw - ext4 /dev/quelto-test rw\n");
  }

  fs::path drive() const { return dir_ / "drive"; }
  fs::path home() const { return drive() / "home"; }
  fs::path data() const { return home() / ".local" / "share" / "quelto"; }
  fs::path work() const { return dir_ / "work"; }
  // What a data folder of its own starts with.
  fs::path seed() const { return dir_ / "seed"; }
  fs::path runtime() const { return dir_ / "runtime"; }

  // The program with `data_size` bytes ("8m") for its data folder, which
  // then starts with what seed() holds, or with the data folder as it is.
  std::unique_ptr<testing::RunningProgram> start(const std::string& data_size = "") const {
    std::map<std::string, std::string> env = testing::headless_program_environment(home(), runtime());
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    return std::make_unique<testing::RunningProgram>(
        "/usr/bin/unshare",
        std::vector<std::string>{"--user", "--map-root-user", "--mount", "/bin/sh", "-c", kNamespaceScript, "sh",
                                 data_size, data().string(), seed().string(), (dir_ / "mountinfo").string(),
                                 QUELTO_PROGRAM_PATH},
        env, work());
  }

  // A home folder of `notes` files in docs/ and 3000 more in many/, with
  // preferences in `data_folder` that exclude a prefix of the names in
  // many/. The walk writes a line to its log for each of those, far more
  // than a pipe holds: it waits at the full pipe of its output until the
  // test reads on, which holds the first walk part-way as long as the test
  // needs to.
  void make_home_that_holds_the_walk(int notes, const fs::path& data_folder) const {
    fs::create_directories(home() / "docs");
    for (int i = 0; i < notes; ++i) testing::write_file(home() / "docs" / ("note_" + std::to_string(i) + ".txt"), "");
    fs::create_directories(home() / "many");
    for (int i = 0; i < 3000; ++i) testing::write_file(home() / "many" / ("named_" + std::to_string(i) + ".txt"), "");
    testing::write_file(data_folder / "preference.json",
                        preferences_excluding({(home() / "many" / "named_").string()}));
  }

  // A path of the running program's world, as this process reaches it.
  static fs::path within(const testing::RunningProgram& program, const fs::path& path) {
    return fs::path("/proc/" + std::to_string(program.pid()) + "/root") / path.relative_path();
  }

  // Waits until `done` holds, reading the program's output meanwhile; false
  // when the program ends or the limit passes first.
  static bool eventually(testing::RunningProgram& program, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kIndexedLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (program.wait_for_exit(200ms).has_value()) return false;
    }
    return true;
  }

  // Whether the index in `folder` stores each of `paths` once.
  static bool each_stored_once(const fs::path& folder, const std::vector<fs::path>& paths) {
    const auto stored = files::stored_paths_of_copy(folder);
    return stored && std::all_of(paths.begin(), paths.end(),
                                 [&](const fs::path& path) { return stored->count(path.string()) == 1; });
  }
  // What the index in `folder` stores of `paths`, for a failure's message.
  static std::string describe_stored(const fs::path& folder, const std::vector<fs::path>& paths) {
    const auto stored = files::stored_paths_of_copy(folder);
    if (!stored) return "\nthe index in " + folder.string() + " cannot be read";
    std::string text = "\n" + std::to_string(stored->size()) + " paths stored";
    for (const fs::path& path : paths) text += "\n" + path.string() + ": " + std::to_string(stored->count(path.string()));
    return text;
  }

  // Lines of the program's output that say a thread or the indexing ended.
  static std::vector<std::string> endings(const std::string& out) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(out))
      for (const char* ending : {"stopped by an unexpected failure", "file indexing stopped", "ended:", "stopped:"})
        if (line.find(ending) != std::string::npos) found.push_back(line);
    return found;
  }

  testing::TempDir dir_;
};

// Fills the file system that will hold `filler` to the last byte; removing
// the file frees it again.
void fill(const fs::path& filler) {
  FILE* file = std::fopen(filler.c_str(), "w");
  ASSERT_NE(file, nullptr) << filler;
  const std::string block(65536, 'x');
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
  }
  std::fflush(file);
  const bool full = std::ferror(file) && errno == ENOSPC;
  std::fclose(file);
  ASSERT_TRUE(full) << "the data folder did not fill up";
}

TEST_F(ContainedProgram, ADataFolderThatFillsUpDuringTheWalkStopsNothingAndIndexingResumesOnceItIsFreed) {
  // The rest of the walk's lines meet a full disk.
  make_home_that_holds_the_walk(300, seed());
  auto program = start("8m");
  ASSERT_TRUE(program->wait_for_output("start travel " + home().string() + "\n", kResilienceStartLimit))
      << program->out() << program->err();
  const fs::path filler = within(*program, data() / "filler");
  ASSERT_NO_FATAL_FAILURE(fill(filler));

  // Made while nothing can be committed: the walk is not over, or their
  // reports are lost with the commit that fails, so a rescan finds them.
  const fs::path made_while_full = home() / "docs" / "made_while_full.txt";
  testing::write_file(made_while_full, "");
  fs::create_directories(home() / "while_full");
  testing::write_file(home() / "while_full" / "inner.txt", "");
  // Freed once the walk has met the full disk and the watch has begun.
  ASSERT_TRUE(program->wait_for_output("file index commit failed", kIndexedLimit)) << program->out();
  ASSERT_TRUE(program->wait_for_output("fs watcher started", kIndexedLimit)) << program->out();

  fs::remove(filler);
  const fs::path made_after = home() / "docs" / "made_after_freeing.txt";
  testing::write_file(made_after, "");
  const fs::path idx = within(*program, data() / "queltocachedata" / "idx");
  const std::vector<fs::path> expected{made_after, made_while_full, home() / "while_full" / "inner.txt",
                                       home() / "docs" / "note_299.txt", home() / "many" / "named_2999.txt"};
  EXPECT_TRUE(eventually(*program, [&] { return each_stored_once(idx, expected); }))
      << program->out() << program->err() << describe_stored(idx, expected);

  // The log file counts what it could not take while the disk was full.
  std::string log_text;
  for (const auto& entry : fs::directory_iterator(within(*program, data() / "log")))
    log_text += testing::read_file(entry.path());
  EXPECT_NE(log_text.find("log lines could not be written to this file: No space left on device"),
            std::string::npos)
      << log_text.substr(0, 4000);

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kResilienceEndLimit), 0) << program->out() << program->err();
  EXPECT_EQ(endings(program->out()), std::vector<std::string>{}) << program->out();
}

// The indexing's own lines of a start, in order.
std::vector<std::string> life_cycle_lines(const std::string& out) {
  static const char* const kOwn[] = {
      "housekeeping...", "detect reindex sign", "no reindex sign", "no need to", "init version ",
      "clean old version", "need reindex: ", "walk exec done", "start fs watch", "use watcher",
      "try use usn", "start_usn_watch ", "usn ", "no drive keeps a change journal"};
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(out)) {
    if (!line.starts_with("[INFO] ")) continue;
    const std::string message = line.substr(7);
    for (const char* own : kOwn)
      if (message.starts_with(own)) {
        lines.push_back(message);
        break;
      }
  }
  return lines;
}

// Files made below an excluded folder while the program runs are not
// indexed, after a start that walks and after one that does not; each start
// says in its log what it does, once, in the words of this system.
TEST_F(ContainedProgram, FilesMadeBelowAnExcludedFolderAreNotIndexedAndEachStartSaysWhatItDoes) {
  fs::create_directories(home() / "secret");
  testing::write_file(home() / "secret" / "a.txt", "");
  testing::write_file(data() / "preference.json", preferences_excluding({(home() / "secret").string()}));
  const fs::path idx = data() / "queltocachedata" / "idx";
  const std::vector<std::vector<std::string>> starts = {
      {"housekeeping...", "no reindex sign", "init version 0.6.1", "need reindex: true", "walk exec done",
       "start fs watch", "use watcher due to reindex"},
      {"housekeeping...", "no reindex sign", "no need to clean, current version:0.6.1", "need reindex: false",
       "start fs watch", "no drive keeps a change journal here; watching the drives for changes"},
  };
  for (size_t n = 0; n < starts.size(); ++n) {
    SCOPED_TRACE("start " + std::to_string(n + 1));
    auto program = start();
    ASSERT_TRUE(program->wait_for_output("fs watcher started\n", kResilienceStartLimit))
        << program->out() << program->err();
    const std::string made = std::to_string(n);
    testing::write_file(home() / "secret" / ("made_" + made + ".txt"), "");
    fs::create_directories(home() / "secret" / ("new_" + made));
    testing::write_file(home() / "secret" / ("new_" + made) / "private.txt", "");
    // Reports are applied in order: once this one is in, the ones before are.
    const fs::path seen = home() / ("seen_" + made + ".txt");
    testing::write_file(seen, "");
    ASSERT_TRUE(eventually(*program, [&] { return each_stored_once(idx, {seen}); }))
        << program->out() << describe_stored(idx, {seen});
    const auto paths = files::stored_paths_of_copy(idx);
    ASSERT_TRUE(paths.has_value());
    for (const std::string& path : *paths) EXPECT_FALSE(path.starts_with((home() / "secret").string() + "/")) << path;
    EXPECT_EQ(paths->count((home() / "secret").string()), 1u) << "the excluded folder itself is indexed";

    program->signal(SIGTERM);
    ASSERT_EQ(program->wait_for_exit(kResilienceEndLimit), 0) << program->out() << program->err();
    EXPECT_EQ(life_cycle_lines(program->out()), starts[n]) << program->out();
  }
}

// Holds the write lock of the program's key-value store while it lives: the
// program's next record waits for it.
class StoreWriteLock {
 public:
  explicit StoreWriteLock(const fs::path& folder) {
    EXPECT_EQ(mdb_env_create(&env_), 0);
    EXPECT_EQ(mdb_env_set_maxdbs(env_, 1), 0);
    EXPECT_EQ(mdb_env_set_mapsize(env_, size_t{64} << 20), 0);
    EXPECT_EQ(mdb_env_open(env_, folder.c_str(), 0, 0600), 0);
    EXPECT_EQ(mdb_txn_begin(env_, nullptr, 0, &txn_), 0);
  }
  ~StoreWriteLock() {
    if (txn_) mdb_txn_abort(txn_);
    mdb_env_close(env_);
  }
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;

 private:
  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
};

// Killed after the walk of the home folder was committed and before its end
// was recorded: the next start walks the home folder again, and each path is
// stored once.
TEST_F(ContainedProgram, AKillDuringTheFirstWalkLeavesNoPathStoredTwice) {
  // The test takes the store's lock while the walk is held.
  make_home_that_holds_the_walk(20, data());
  const fs::path idx = data() / "queltocachedata" / "idx";
  {
    auto program = start();
    ASSERT_TRUE(program->wait_for_output("start travel " + home().string() + "\n", kResilienceStartLimit))
        << program->out() << program->err();
    const StoreWriteLock held(data() / "queltocachedata" / "conf");
    ASSERT_TRUE(program->wait_for_output("[INFO] cost ", kResilienceStartLimit)) << program->out();
    program->signal(SIGKILL);
    ASSERT_EQ(program->wait_for_exit(kResilienceEndLimit), 128 + SIGKILL);
  }
  const auto committed = files::stored_paths_of_copy(idx);
  ASSERT_TRUE(committed.has_value());
  ASSERT_EQ(committed->count((home() / "docs" / "note_0.txt").string()), 1u) << "the walk was committed";

  auto program = start();
  ASSERT_TRUE(program->wait_for_output("[INFO] walk exec done\n", kResilienceStartLimit))
      << program->out() << program->err();
  program->signal(SIGTERM);
  ASSERT_EQ(program->wait_for_exit(kResilienceEndLimit), 0) << program->out() << program->err();
  EXPECT_NE(program->out().find("the walk of " + home().string() + " did not end before; what it stored is replaced"),
            std::string::npos);
  const auto paths = files::stored_paths_of_copy(idx);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->size(), 3000u + 20u + 3u);  // home, docs and many besides the files
  for (const std::string& path : *paths) EXPECT_EQ(paths->count(path), 1u) << path;
}

}  // namespace
}  // namespace quelto
