// A small segment for tests, written the way the index writer's workers
// write one: every document through the segment writer, then the chosen
// documents marked in a delete file, so that tests read the real format.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment.h"
#include "index_engine/schema/document.h"

namespace korvane::testing {

// Documents get the stamps 1, 2, ... in order. `deleted` documents are
// marked in the segment's delete file, stamped `delete_opstamp` (by default
// the stamp after the last document's). Throws when a step fails.
Segment write_segment_of_documents(const Index& index, std::vector<Document> docs,
                                   const std::vector<uint32_t>& deleted = {},
                                   std::optional<Opstamp> delete_opstamp = std::nullopt);

}  // namespace korvane::testing
