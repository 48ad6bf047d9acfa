// Puts the terms of a segment being built into dictionary order (by their
// complete bytes, so each field's terms form one run, fields in id order).
// This runs over every distinct term of the segment at finalisation, so it
// avoids comparing whole keys where it can: terms are first split by field,
// each is compared on a cached 8-byte prefix before its bytes are read, and
// a field whose terms arrived mostly in order (paths of a directory walk)
// is merged from its ascending runs instead of sorted from scratch.
#pragma once

#include <vector>

#include "index_engine/postings/term_hashmap.h"

namespace korvane {

void sort_terms_by_bytes(std::vector<TermHashMap::Entry>& terms);

}  // namespace korvane
