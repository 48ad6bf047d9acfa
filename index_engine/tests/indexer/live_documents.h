// Reading back what a writer left: the stored text of one field of every
// live document of a list of segments. Opening every segment reader and
// every stored document also proves that no listed file is half-written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/schema/field.h"

namespace korvane::testing {

// Sorted. A live document without that text field is `DataCorruption`.
Result<std::vector<std::string>> live_texts(const Index& index, const std::vector<SegmentMeta>& segments,
                                            Field field);

// The segment files of `folder` that belong to no segment of `segments`:
// what a garbage collection has yet to remove.
std::vector<std::string> stray_segment_files(const std::filesystem::path& folder,
                                             const std::vector<SegmentMeta>& segments);

}  // namespace korvane::testing
