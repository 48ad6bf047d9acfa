// How the watcher finds where the index and the disk may differ after change
// reports were lost (or commits that held changes failed): the tree is read
// as the walk reads it (hidden entries are passed over, links are not
// entered, nor other file systems, nor excluded folders) and compared with
// what the index holds. Each path where they differ is handed to `recheck`,
// which looks at it on the disk later; the rescan itself changes nothing in
// the index, so that the watcher can go on with the reports that arrive
// meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/files/index_sink.h"

namespace quelto::files {

// What the watcher indexes of a reported path.
bool watch_indexable(std::string_view path);

struct RescanArea {
  const std::string& root;
  // The folders whose own entries may have changed, each compared with the
  // index's entries of it (a folder that appeared in one is read whole);
  // none: everything below `root`.
  const std::optional<std::vector<std::string>>& folders;
  const std::vector<std::string>& exclude;
};

// Hands `recheck` every path of `area` where the index may differ from the
// disk: what is on the disk and not indexed, and what is indexed and gone
// from the disk or below an excluded folder. Indexed hidden entries stay
// while they exist. Calls `meanwhile` now and then, between folders. Stops
// early when `stop` is requested. Returns how many paths it handed over.
size_t rescan_differences(const RescanArea& area, FileIndexSink& sink,
                          const std::function<void(const std::string&)>& recheck,
                          const std::function<void()>& meanwhile, std::stop_token stop);

}  // namespace quelto::files
