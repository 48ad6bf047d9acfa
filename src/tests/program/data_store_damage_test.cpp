// The program's indexing records (the LMDB store in queltocachedata/conf)
// damaged between two starts: the program checks the store before LMDB maps
// it, keeps a damaged one aside, begins a new one and walks again; it never
// dies of the damage, and the page's searches answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/shell/page_store.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;

// Runs in the page once it loads: searches as the page does until the
// search finds the plan (the walk fills a new index meanwhile), then records
// what it found, or the last answer, in the page store.
constexpr const char* kPlanSearchProbe = R"(addEventListener("load", async () => {
  const post = (message) => window.webkit.messageHandlers.quelto.postMessage(message);
  const search = (kw) => post({ channel: "command", op: "invoke", name: "search", args: { kw } })
    .then((found) => found.file_view.map((view) => view.abs_path),
          (e) => "error: " + String(e && e.message !== undefined ? e.message : e));
  let answer = [];
  for (let tries = 0; tries < 600; ++tries) {
    answer = await search("plan");
    if (Array.isArray(answer) && answer.some((path) => path.endsWith("/plan.txt"))) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await post({ channel: "store", op: "set", key: "probe", value: answer });
  await post({ channel: "store", op: "save" });
});)";

class DataStoreDamageProgram : public ::testing::Test {
 protected:
  DataStoreDamageProgram() {
    fs::create_directories(work());
    fs::create_directories(plan().parent_path());
    testing::write_file(plan(), "");
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path work() const { return dir_ / "work"; }
  fs::path data() const { return home() / ".local" / "share" / "quelto"; }
  fs::path conf() const { return data() / "queltocachedata" / "conf"; }
  fs::path plan() const { return home() / "Documents" / "plan.txt"; }

  // Starts the program without a window and stops it once it has walked the
  // home folder into its index and recorded that.
  void walk_home() {
    testing::RunningProgram program(QUELTO_PROGRAM_PATH, {},
                                    testing::headless_program_environment(home(), dir_ / "runtime"), work());
    const bool walked =
        program.wait_for_output("[INFO] start walk root " + home().string() + "\n", testing::kDesktopStartLimit);
    program.signal(SIGTERM);
    const std::optional<int> status = program.wait_for_exit(testing::kDesktopEndLimit);
    ASSERT_TRUE(walked) << program.out() << program.err();
    ASSERT_EQ(status, 0) << program.err();
  }

  // The folders the store was set aside as.
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(conf().parent_path()))
      if (entry.path().filename().string().starts_with("conf.unreadable-")) aside.push_back(entry.path());
    return aside;
  }

  testing::TempDir dir_;
};

struct DataFileDamage {
  const char* name;
  std::function<void(std::string&)> change;
};

// A data.mdb cut short had LMDB die of SIGBUS, and a header zeroed past its
// magic of SIGFPE, at every start, in the indexing thread.
TEST_F(DataStoreDamageProgram, ADamagedStoreIsSetAsideTheWalkRunsAndSearchesAnswer) {
  ASSERT_NO_FATAL_FAILURE(walk_home());
  const fs::path sound = dir_ / "sound-conf";
  fs::copy(conf(), sound);
  ASSERT_GT(fs::file_size(sound / "data.mdb"), 12288u) << "the store is larger than the cut";
  const DataFileDamage damages[] = {
      {"data.mdb cut to 12 KB", [](std::string& bytes) { bytes.resize(12288); }},
      {"header zeroed past its magic", [](std::string& bytes) { std::fill_n(bytes.begin() + 24, 128, '\0'); }},
  };

  testing::VirtualDisplay display(1280, 800);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  testing::write_file(dir_ / "probe.js", kPlanSearchProbe);
  std::map<std::string, std::string> env = testing::desktop_program_environment(dir_.path(), display.name());
  env["QUELTO_PAGE_TEST_SCRIPT"] = (dir_ / "probe.js").string();
  for (const DataFileDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    for (const fs::path& aside : set_aside()) fs::remove_all(aside);
    fs::remove_all(conf());
    fs::copy(sound, conf());
    std::string damaged = testing::read_file(conf() / "data.mdb");
    damage.change(damaged);
    testing::write_file(conf() / "data.mdb", damaged);
    fs::remove(data() / shell::kPageStoreFile);

    testing::RunningProgram program(QUELTO_PROGRAM_PATH, {}, env, work());
    const nlohmann::json answer = testing::wait_for_page_store_key(program, data() / shell::kPageStoreFile, "probe");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(testing::kDesktopEndLimit), 0) << program.out() << program.err();
    EXPECT_EQ(testing::processes_outliving(home()), "");

    EXPECT_TRUE(answer.is_array() && std::find(answer.begin(), answer.end(), plan().string()) != answer.end())
        << answer << "\n" << program.out() << program.err();
    const std::string& out = program.out();
    EXPECT_EQ(testing::count(out, "the indexing records in " + conf().string() + " cannot be used ("), 1u) << out;
    EXPECT_NE(out.find("[INFO] need reindex: true\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[INFO] start walk home " + home().string() + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("home walked"), std::string::npos) << "the walk of the home folder is not forgotten\n" << out;
    EXPECT_EQ(out.find("file indexing stopped"), std::string::npos) << out;
    const std::vector<fs::path> aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0] / "data.mdb"), damaged) << "kept as it was";
  }
}

}  // namespace
}  // namespace quelto
