// The three files of a new segment's inverted index — term dictionaries
// (".term"), postings (".idx") and positions (".pos") — opened in that
// order, each as a composite file with one slot per field. Closing is
// `InvertedIndexSerializer::close`: the same order, the first failure ends
// it and the files after it are left unfinished.
#pragma once

#include "index_engine/common/error.h"
#include "index_engine/core/segment.h"
#include "index_engine/postings/inverted_index_serializer.h"

namespace korvane {

// `OpenWriteError` when a file cannot be created (one that exists, for
// instance); the files already created stay behind, unfinished, for the
// garbage collection.
Result<InvertedIndexSerializer> open_inverted_index_serializer(const Segment& segment);

}  // namespace korvane
