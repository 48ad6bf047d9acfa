// The shared numbers of the query side: document numbers within a segment,
// scores, and the document number that ends every document set.
#pragma once

#include <cstdint>

namespace korvane {

using DocId = uint32_t;
using Score = float;

// Reported by a document set once it has no document left, and from then on.
// No segment holds a document with this number.
inline constexpr DocId TERMINATED = 0x7FFFFFFF;

}  // namespace korvane
