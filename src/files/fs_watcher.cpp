#include "src/files/fs_watcher.h"

#include <chrono>
#include <exception>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/files/file_utils.h"
#include "src/files/path_kind.h"
#include "src/files/stop_wait.h"

namespace quelto::files {
namespace {

constexpr std::string_view kTarget = "app::files::fs_watcher";
// The program's own index and store change all the time; indexing them would
// only feed the index with itself.
constexpr std::string_view kOwnFolder = "queltocachedata";
// A source that keeps failing is asked again only after this pause.
constexpr std::chrono::seconds kRetryPause{1};

}  // namespace

void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   std::stop_token stop) {
  auto source = watchers.watch(root);
  if (!source) {
    log::error(kTarget, "Some({})", source.error().debug());
    log::error(kTarget, "watch {} err ", root);
    return;
  }
  log::info(kTarget, "fs watcher started");
  while (!stop.stop_requested()) {
    auto received = (*source)->next(stop);
    if (!received) {
      log::error(kTarget, "watch error: {}", received.error().debug());
      wait_or_stop(stop, kRetryPause);
      continue;
    }
    if (!received->has_value()) return;  // stopped
    const platform::FsEvent& event = **received;
    if (!event.path || !event.change) {
      log::error(kTarget, "broken event: {}", platform::fs_event_debug(event));
      continue;
    }
    const std::string& path = *event.path;
    if (path.find(kOwnFolder) != std::string::npos) continue;
    // Such a path cannot be carried as text through the index.
    if (!json::is_valid_utf8(path)) continue;
    if (*event.change == platform::FsChange::Removed) {
      sink.delete_by_path(path);
      continue;
    }
    const std::string name = last_path_component(path);
    sink.add_file_doc(name, path, is_folder(path), file_extension(name));
  }
}

void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, const ThreadStarter& start_thread) {
  for (const auto& root : roots) {
    start_thread("fs-watch " + root, [root, &watchers, &sink](std::stop_token stop) {
      try {
        fs_watch_loop(root, watchers, sink, stop);
      } catch (const std::exception& e) {
        log::error(kTarget, "watch {} ended: {}", root, e.what());
      }
    });
  }
}

}  // namespace quelto::files
