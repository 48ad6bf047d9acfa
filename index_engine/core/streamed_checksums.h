// Checking a segment's files against the CRC in their footers without
// mapping them: each file is read from the index folder in pieces through a
// buffer the caller gives, so that checking an index of any size holds no
// more memory than that buffer. A check through the directory's maps would
// make every page of the index resident in the process for as long as the
// segment's readers keep the maps, that is for the life of the index.
//
// The same files as `Segment::verify_checksums`, with the same verdicts:
// a body that does not match its CRC is `DataCorruption` naming the file, a
// footer that cannot be read is the footer's error, a file that cannot be
// read is `OpenReadError`.
#pragma once

#include <cstdint>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/core/segment.h"

namespace korvane {

// `folder` is the file-system folder of the segment's index; `buffer` must
// not be empty.
Result<void> verify_checksums_streamed(const Segment& segment, const Path& folder, std::span<uint8_t> buffer);
// One file of `segment.checksummed_files()`, relative to `folder`.
Result<void> verify_file_streamed(const Path& folder, const Path& file, std::span<uint8_t> buffer);

}  // namespace korvane
