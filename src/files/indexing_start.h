// The indexing life cycle on the running machine: the process-wide key-value
// store, the user's home folder and exclusions, the mounted drives, their
// change journals and the file-system watchers. The program runs it on its
// indexing thread at start-up.
#pragma once

#include <functional>

#include "src/files/index_sink.h"

namespace quelto::files {

// Runs the life cycle against the file index that `open_index` opens (it
// must live until the process ends); `end_bulk_indexing` tells that index
// the walk stage is over. A failure is logged; file search then answers
// from the index as it is.
void index_this_machine(const std::function<FileIndexSink&()>& open_index,
                        const std::function<void()>& end_bulk_indexing);

}  // namespace quelto::files
