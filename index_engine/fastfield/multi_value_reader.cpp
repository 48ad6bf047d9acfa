/*
 * Finds a document's values through two neighbouring offsets. `range` reads and checks the pair,
 * and the other two methods start from it, so the subtraction cannot wrap and no value is read
 * before its bounds are known to hold.
 */
#include "index_engine/fastfield/multi_value_reader.h"

#include <string>

namespace korvane {

Result<ValueRange> MultiValuedFastFieldReader::range(uint32_t doc) const {
  // Widened first, because `doc + 1` in 32 bits would wrap to 0 for the largest id. With 4 stored
  // offsets, document 2 passes (3 < 4) and document 3 is refused.
  if (uint64_t{doc} + 1 >= offsets_.num_vals()) {
    return std::unexpected(DataCorruption::comment_only("fast field offsets end before document " +
                                                        std::to_string(doc)));
  }
  const ValueRange range{offsets_.get_val(doc), offsets_.get_val(uint64_t{doc} + 1)};
  if (range.start > range.end || range.end > values_.num_vals()) {
    return std::unexpected(DataCorruption::comment_only(
        "fast field values " + std::to_string(range.start) + ".." + std::to_string(range.end) + " of document " +
        std::to_string(doc) + " lie outside the " + std::to_string(values_.num_vals()) + " stored values"));
  }
  return range;
}

Result<uint64_t> MultiValuedFastFieldReader::value_count(uint32_t doc) const {
  auto doc_range = range(doc);
  if (!doc_range) return std::unexpected(doc_range.error());
  return doc_range->end - doc_range->start;
}

Result<void> MultiValuedFastFieldReader::values_of_doc(uint32_t doc, std::vector<uint64_t>& out) const {
  auto doc_range = range(doc);
  if (!doc_range) return std::unexpected(doc_range.error());
  out.resize(doc_range->end - doc_range->start);
  // The length set by the resize is the only count this call is given.
  values_.get_range(doc_range->start, out);
  return {};
}

}  // namespace korvane
