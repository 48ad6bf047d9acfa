// Segments for merge tests, written through the segment writer into a RAM
// index. Schema: "title" text with positions and norms, stored; "size" u64
// indexed with norms, stored, single-valued fast; "note" text stored only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/schema.h"

namespace korvane::testing {

struct MergeDoc {
  std::string title;
  uint64_t size = 0;
  std::string note;  // not added when empty
};

Schema merge_schema();

// Writes the documents as one segment, marks `deleted` in its delete file
// and returns the segment with its final meta.
Segment write_segment_of(const Index& index, std::vector<Document> docs, const std::vector<uint32_t>& deleted = {});

// Writes the documents as one segment, marks `deleted` in its delete file
// and returns the segment with its final meta.
Segment write_merge_segment(const Index& index, const std::vector<MergeDoc>& docs,
                            const std::vector<uint32_t>& deleted = {});

// The field's term keys in dictionary order (position = term ordinal).
std::vector<std::string> term_keys(const SegmentReader& reader, Field field);

}  // namespace korvane::testing
