// The program's file index damaged between two starts or while the program
// runs, and kept in a folder the program cannot write: a damaged index is
// found when it opens or by the running program's check of its files, set
// aside and filled again by the walk; an index that cannot be updated is
// still searched.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment_component.h"
#include "index_engine/query/term_query.h"
#include "index_engine/reader/index_reader.h"
#include "src/files/file_index_store.h"
#include "src/shell/page_store.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Runs in the page once it loads: searches twice through the bridge, as
// the page does, and records the answers (or the errors) in the page store.
constexpr const char* kSearchProbe = R"(addEventListener("load", async () => {
  const post = (message) => window.webkit.messageHandlers.quelto.postMessage(message);
  const search = (kw) => post({ channel: "command", op: "invoke", name: "search", args: { kw } })
    .then((found) => found.file_view.map((view) => view.abs_path),
          (e) => "error: " + String(e && e.message !== undefined ? e.message : e));
  const answers = [await search("plan"), await search("notes")];
  await post({ channel: "store", op: "set", key: "probe", value: answers });
  await post({ channel: "store", op: "save" });
});)";

class IndexHealingProgram : public ::testing::Test {
 protected:
  IndexHealingProgram() {
    fs::create_directories(work());
    fs::create_directories(home() / "Documents");
    testing::write_file(plan(), "");
    testing::write_file(home() / "Documents" / "notes.txt", "");
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path work() const { return dir_ / "work"; }
  fs::path data() const { return home() / ".local" / "share" / "quelto"; }
  fs::path idx() const { return data() / "queltocachedata" / "idx"; }
  fs::path plan() const { return home() / "Documents" / "plan.txt"; }

  std::map<std::string, std::string> environment() const {
    return testing::headless_program_environment(home(), dir_ / "runtime");
  }

  // Starts the program without a window and stops it once it has walked
  // the home folder into its index; its output.
  std::string walk_home() {
    testing::RunningProgram program(QUELTO_PROGRAM_PATH, {}, environment(), work());
    const bool walked = program.wait_for_output(home_walked_line(), testing::kDesktopStartLimit);
    program.signal(SIGTERM);
    const std::optional<int> status = program.wait_for_exit(testing::kDesktopEndLimit);
    EXPECT_TRUE(walked) << program.out() << program.err();
    EXPECT_EQ(status, 0) << program.err();
    return program.out();
  }
  std::string home_walked_line() const { return "[INFO] start walk root " + home().string() + "\n"; }

  // How many documents of the index on disk hold exactly this path.
  static size_t stored_times(const fs::path& index_folder, const fs::path& file) {
    auto index = korvane::Index::open_in_dir(index_folder);
    if (!index) return 0;
    // A snapshot: a reader that follows commits leaves a reload behind it that can
    // take the meta lock, making a file in the folder, after the reader is gone.
    auto reader = korvane::IndexReaderBuilder(*index).reload_policy(korvane::ReloadPolicy::Manual).try_into_reader();
    if (!reader) return 0;
    const std::string path = file.string();
    const korvane::TermQuery query(
        korvane::Term::from_field_bytes(files::FileIndexFields{}.path, std::vector<uint8_t>(path.begin(), path.end())),
        korvane::IndexRecordOption::Basic);
    auto hits = reader->searcher()->search(query, korvane::TopDocs::with_limit(10));
    return hits ? hits->size() : 0;
  }

  testing::TempDir dir_;
};

// Bytes changed in any kind of segment file, also those a search reads
// only in parts (where damage gives other answers, not errors): the next
// start finds the damage while opening the index, keeps the index aside,
// forgets that the home folder was walked, and walks it into a new index.
TEST_F(IndexHealingProgram, AnyDamagedSegmentFileIsFoundAtStartAndTheIndexWalkedAgain) {
  ASSERT_NO_FATAL_FAILURE(walk_home());
  ASSERT_EQ(stored_times(idx(), plan()), 1u);
  const fs::path sound = dir_ / "sound";
  fs::copy(idx(), sound, fs::copy_options::recursive);

  // The files of the committed segments (a segment the stop cut short left
  // files that nothing lists).
  std::vector<korvane::SegmentMeta> segments = korvane::Index::open_in_dir(idx()).value().searchable_segment_metas().value();
  ASSERT_FALSE(segments.empty());
  using korvane::SegmentComponent;
  for (const SegmentComponent kind :
       {SegmentComponent::Postings, SegmentComponent::Positions, SegmentComponent::Terms, SegmentComponent::Store}) {
    SCOPED_TRACE(segments[0].relative_path(kind));
    for (const fs::path& aside : files::set_aside_in(idx().parent_path())) fs::remove_all(aside);
    fs::remove_all(idx());
    fs::copy(sound, idx(), fs::copy_options::recursive);
    std::vector<std::string> damaged;
    for (const korvane::SegmentMeta& segment : segments) {
      files::flip_body_byte(idx() / segment.relative_path(kind));
      damaged.push_back(segment.relative_path(kind));
    }

    const std::string out = walk_home();
    EXPECT_EQ(testing::count(out, "cannot be opened ("), 1u) << out;
    EXPECT_EQ(testing::count(out, "and started a new index"), 1u) << out;
    EXPECT_NE(out.find(damaged.front()), std::string::npos) << out;
    EXPECT_EQ(out.find("home walked"), std::string::npos) << "the walk of the home folder is not forgotten\n" << out;
    EXPECT_EQ(stored_times(idx(), plan()), 1u);
    const std::vector<fs::path> aside = files::set_aside_in(idx().parent_path());
    ASSERT_EQ(aside.size(), 1u);
    for (const std::string& file : damaged) EXPECT_TRUE(fs::exists(aside[0] / file)) << file;
  }
}

// Bytes changed in a live segment file where no search reads them as an
// error (a field's token count, which only weighs scores): the running
// program's check of its files finds them and sets the index aside as the
// start would, with one log line naming the file, and walks the home folder
// into a new index, without a restart. The check's period is made short
// through the environment.
TEST_F(IndexHealingProgram, DamageToALiveIndexIsFoundWhileTheProgramRuns) {
  std::map<std::string, std::string> env = environment();
  env["QUELTO_INDEX_CHECK_PERIOD_MS"] = "200";
  testing::RunningProgram program(QUELTO_PROGRAM_PATH, {}, env, work());
  ASSERT_TRUE(program.wait_for_output(home_walked_line(), testing::kDesktopStartLimit)) << program.out() << program.err();
  ASSERT_TRUE(testing::eventually(program, [&] { return stored_times(idx(), plan()) == 1; })) << program.out();

  // Every segment the index lists, until the listing stays the same across
  // the change (a merge of the walk's segments may end meanwhile).
  std::vector<std::string> damaged;
  for (std::vector<std::string> listed;;) {
    const std::vector<korvane::SegmentMeta> segments =
        korvane::Index::open_in_dir(idx()).value().searchable_segment_metas().value();
    std::vector<std::string> now;
    for (const korvane::SegmentMeta& segment : segments)
      now.push_back(segment.relative_path(korvane::SegmentComponent::Postings));
    if (now == listed) break;
    for (const std::string& file : now)
      if (std::find(damaged.begin(), damaged.end(), file) == damaged.end() && fs::exists(idx() / file)) {
        files::change_first_byte(idx() / file);
        damaged.push_back(file);
      }
    listed = std::move(now);
  }
  ASSERT_FALSE(damaged.empty());

  const std::string replaced = "and started a new index";
  ASSERT_TRUE(program.wait_for_output(replaced, testing::kDesktopStartLimit)) << program.out() << program.err();
  ASSERT_TRUE(testing::eventually(program, [&] {
    return testing::count(program.out(), home_walked_line()) == 2 && stored_times(idx(), plan()) == 1;
  })) << program.out();
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(testing::kDesktopEndLimit), 0) << program.err();

  const std::string& out = program.out();
  EXPECT_EQ(testing::count(out, replaced), 1u) << out;
  EXPECT_EQ(testing::count(out, "is damaged ("), 1u) << out;
  const bool names_a_damaged_file = std::any_of(damaged.begin(), damaged.end(), [&](const std::string& file) {
    return out.find(file) != std::string::npos;
  });
  EXPECT_TRUE(names_a_damaged_file) << out;
  const std::vector<fs::path> aside = files::set_aside_in(idx().parent_path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::exists(aside[0] / damaged.front())) << damaged.front();
}

// A read-only mount of the index folder, made in a user and mount namespace
// of the program's own: the writer cannot be had, the log says once that
// the index cannot be updated, and the page's searches answer from it.
TEST_F(IndexHealingProgram, AnIndexThatCannotBeWrittenIsSearched) {
  testing::RunningProgram probe("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "true"}, environment(),
                                work());
  if (probe.wait_for_exit(testing::kDesktopEndLimit) != 0) GTEST_SKIP() << "no user namespaces here: " << probe.err();
  ASSERT_NO_FATAL_FAILURE(walk_home());
  ASSERT_EQ(stored_times(idx(), plan()), 1u);

  testing::VirtualDisplay display(1280, 800);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  testing::write_file(dir_ / "probe.js", kSearchProbe);
  std::map<std::string, std::string> env = testing::desktop_program_environment(dir_.path(), display.name());
  env["QUELTO_PAGE_TEST_SCRIPT"] = (dir_ / "probe.js").string();
  const std::string mount_read_only = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2")";
  testing::RunningProgram program("/usr/bin/unshare",
                                  {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", mount_read_only, "sh",
                                   idx().string(), QUELTO_PROGRAM_PATH},
                                  env, work());
  nlohmann::json answers;
  const fs::path store = data() / shell::kPageStoreFile;
  testing::eventually(program, [&] {
    std::error_code ec;
    if (!fs::exists(store, ec)) return false;
    const auto saved = nlohmann::json::parse(testing::read_file(store), nullptr, false);
    if (!saved.is_object() || !saved.contains("probe")) return false;
    answers = saved["probe"];
    return true;
  });
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(testing::kDesktopEndLimit), 0) << program.err();
  // Nothing the program started (a session bus among them) outlives it.
  EXPECT_EQ(testing::processes_outliving(home()), "");
  // The walk of the disks may have added other names alike.
  const auto answered = [&](size_t search, const fs::path& file) {
    return answers.is_array() && answers.size() == 2 && answers[search].is_array() &&
           std::find(answers[search].begin(), answers[search].end(), file.string()) != answers[search].end();
  };
  EXPECT_TRUE(answered(0, plan())) << answers << "\n" << program.out();
  EXPECT_TRUE(answered(1, home() / "Documents" / "notes.txt")) << answers;
  EXPECT_EQ(testing::count(program.out(), "cannot be updated ("), 1u) << program.out();
  EXPECT_EQ(program.out().find("cannot open the file index writer"), std::string::npos) << program.out();
  EXPECT_EQ(stored_times(idx(), plan()), 1u) << "the index is as it was";
}

}  // namespace
}  // namespace quelto
