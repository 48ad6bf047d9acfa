/*
 * Binds the indexing life cycle to the process-wide services of the running machine and ends in
 * the log whatever std::exception a step throws, so that none leaves the calling thread.
 */
#include "src/files/indexing_start.h"

#include <stdexcept>

#include "common/clock.h"
#include "common/log.h"
#include "src/files/file_index_store.h"
#include "src/files/file_utils.h"
#include "src/files/indexing_life_cycle.h"
#include "src/files/user_setting.h"
#include "src/platform/known_folders.h"

namespace quelto::files {

void index_this_machine(const std::function<FileIndexSink&()>& open_index,
                        const std::function<void()>& end_bulk_indexing) {
  try {
    const auto home = platform::system_known_folders().home();
    if (!home) throw std::runtime_error("the user's home folder is not known");
    // The record ends with this call while the threads started from it go on: they hold references
    // to the process-wide objects it names, not to the record. The exclusions are a function, so
    // refilling a replaced index asks for them anew.
    IndexingSetup setup{
        .store = kv_store(),
        .index_dir = index_folder(app_data_dir()),
        .open_index = open_index,
        .end_bulk_indexing = end_bulk_indexing,
        .clock = common::system_clock(),
        .home = home->string(),
        .exclusions = [] { return user_setting().exclude_index_path; },
        .drives = platform::system_drives(),
        .journals = platform::system_change_journals(),
        .watchers = platform::system_fs_watchers(),
        .metrics = walk_metrics(),
    };
    run_indexing(setup);
  } catch (const std::exception& e) {
    log::error("app::files", "file indexing stopped: {}", e.what());
  }
}

}  // namespace quelto::files
