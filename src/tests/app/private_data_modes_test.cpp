// Files that may hold private data are the user's alone, and so are the
// folders the program creates for them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/testing/temp_dir.h"
#include "src/app/crash_report.h"
#include "src/app/instance_guard.h"
#include "src/app/logging_setup.h"
#include "src/db/sqlite.h"
#include "src/files/file_index_store.h"
#include "src/files/kv_store.h"
#include "src/files/user_setting.h"
#include "src/platform/known_folders_fake.h"
#include "src/platform/private_files.h"
#include "src/platform/registry.h"
#include "src/platform/registry_linux.h"

namespace quelto::app {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link is judged by itself and not by its target. A missing path gives 0, which
// matches none of the expected modes.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  // Keeps the set-id and sticky bits along with the permissions, so a folder with an unexpected
  // set-group-id bit does not pass as 0700.
  return info.st_mode & 07777;
}

// An empty relative path stands for the fresh folder itself.
struct Expected {
  fs::path relative;
  mode_t mode;
};

// Pairs one writer with the paths it must leave behind.
struct Case {
  const char* what;
  // Writes below the given fresh folder, which does not exist yet.
  std::function<void(const fs::path&)> write;
  // Only the paths worth naming; the sweep at the end of the test covers the rest.
  std::vector<Expected> modes;
};

// Each writer gets a folder that does not exist, so the modes found are those its own code chose.
// Named paths must match exactly, then everything left below the folder is checked for access by
// group or others.
TEST(PrivateData, WritersCreateTheirFoldersAndFilesForTheUserAlone) {
  const common::FixedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5));
  const Case cases[] = {
      {"the day's log file",
       [&](const fs::path& data) {
         init_logging(data.string(), clock);
         // Drops the process-wide logger installed here, so that later cases do not write to this
         // case's file.
         log::reset_for_tests();
       },
       {{"", 0700}, {"log", 0700}, {"log/2024-03-05.log", 0600}}},
      {"a crash report",
       [&](const fs::path& data) {
         CrashReportSettings settings;
         settings.report_dir = data / "crash-reports";
         // The clock stands at midnight UTC on 5 March and 42 is passed last, which gives the name
         // 20240305T000000Z-42.txt.
         ASSERT_TRUE(write_crash_report(settings, "report", clock.now(), 42));
       },
       {{"", 0700}, {"crash-reports", 0700}, {"crash-reports/20240305T000000Z-42.txt", 0600}}},
      {"the single-instance files in a missing runtime folder",
       [&](const fs::path& runtime) {
         // The guard ends with the lambda, yet its lock file must still be there when the modes
         // are read.
         SocketInstanceGuard guard(runtime, "com.quelto.dev");
         ASSERT_EQ(guard.acquire({{"quelto"}, "/"}, [](const SecondInstance&) {}), InstanceGuard::Role::Primary);
       },
       {{"", 0700}, {"com.quelto.dev.lock", 0600}}},
      {"the registry file",
       [&](const fs::path& data) {
         platform::FakeKnownFolders folders;
         // A second missing level: the registry has to create both folders privately. The table
         // names only the folders, so its file is left to the sweep.
         folders.data = data / "hive";
         platform::FileRegistry registry(folders, nullptr);
         ASSERT_TRUE(registry.create_key("Software\\Quelto"));
       },
       {{"", 0700}, {"hive", 0700}}},
      {"the page's key-value store",
       [&](const fs::path& data) { ASSERT_TRUE(files::KvStore::open((data / "conf").string())); },
       {{"", 0700}, {"conf", 0700}, {"conf/data.mdb", 0600}}},
      {"the preferences",
       [&](const fs::path& data) {
         // This writer is given a file path, so the folder is made first. The call returns an
         // error value, hence false on success.
         ASSERT_FALSE(platform::create_private_folders(data));
         // Loading is enough to create the file, and nothing is saved here.
         files::load_user_setting((data / "preference.json").string());
       },
       {{"", 0700}, {"preference.json", 0600}}},
      {"the database",
       [&](const fs::path& data) {
         ASSERT_FALSE(platform::create_private_folders(data));
         auto db = db::Connection::open((data / "store.sqlite").string());
         ASSERT_TRUE(db);
         // Commits a real write, so that files the database leaves beside its main one come under
         // the sweep too.
         ASSERT_TRUE(db->execute_batch("CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1); COMMIT;"));
       },
       {{"", 0700}, {"store.sqlite", 0600}}},
      {"the file index",
       [&](const fs::path& data) {
         // The store is given a pointer to this flag, so the flag is declared first and outlives
         // it.
         std::atomic<bool> bulk{false};
         // With a period of an hour no timed commit interferes; the explicit commit below writes
         // the index.
         auto store = files::FileIndexStore::open({.folder = (data / "queltocachedata" / "idx").string(),
                                                   .commit_period = std::chrono::hours(1),
                                                   .bulk = &bulk});
         ASSERT_TRUE(store) << store.error();
         (*store)->add_file_doc("private name.txt", "/home/user/private name.txt", false, "txt");
         (*store)->commit_index();
       },
       {{"", 0700}, {"queltocachedata", 0700}, {"queltocachedata/idx", 0700}, {"queltocachedata/idx/meta.json", 0600}}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path root = dir / "fresh";
    // A failed ASSERT inside a writer leaves only the lambda, so the checks below still run for
    // that case.
    c.write(root);
    for (const Expected& e : c.modes)
      EXPECT_EQ(mode_of(e.relative.empty() ? root : root / e.relative), e.mode) << c.what << ": " << e.relative;
    // Whatever else was created below is private too.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // On Linux a link's own mode reads 0777 whatever it points to, which would fail the mask
      // below.
      if (entry.is_symlink() || entry.is_socket()) continue;
      const mode_t mode = mode_of(entry.path());
      // The mask keeps the bits of group and others: 0600 and 0700 give 0, while 0644 leaves 044
      // and fails.
      EXPECT_EQ(mode & 077, 0u) << c.what << ": " << entry.path().lexically_relative(root) << " has mode " << std::oct
                                << mode;
    }
  }
}

}  // namespace
}  // namespace quelto::app
