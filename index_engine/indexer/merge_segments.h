// `merge`: the work of one merge, run on a merge thread. The input entries
// are copies taken when the merge started, so bringing their deletes up to
// the merge's target opstamp never touches the registered entries; the new
// segment becomes part of the index only when the end-merge task registers
// it on the updater thread.
#pragma once

#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/indexer/segment_entry.h"

namespace korvane {

// One new segment holding the live documents of `entries` (never empty)
// after the deletes up to `target_opstamp`: a fresh segment id, max_doc the
// number of documents written, no deletes, and a copy of the first entry's
// delete cursor once it was brought up to the target. On failure the files
// written so far are left for garbage collection.
Result<SegmentEntry> merge(const Index& index, std::vector<SegmentEntry> entries, Opstamp target_opstamp);

}  // namespace korvane
