/*
 * Cuts one document's bytes out of a block read whole at open, using two neighbouring entries of
 * the offsets column. Offsets are checked at each lookup rather than at open, so damage shows up
 * with the document it affects.
 */
#include "index_engine/fastfield/bytes_reader.h"

#include <string>

namespace korvane {

Result<BytesFastFieldReader> BytesFastFieldReader::open(CodecColumnReader offsets, const FileSlice& bytes) {
  auto values = bytes.read_bytes();
  if (!values) return std::unexpected(EngineError(values.error()));
  return BytesFastFieldReader(std::move(offsets), std::move(*values));
}

Result<std::span<const uint8_t>> BytesFastFieldReader::get_bytes(uint32_t doc) const {
  // Entry doc + 1 is needed too: 3 documents have 4 offsets. Widening keeps the largest u32 from
  // wrapping to 0.
  if (uint64_t{doc} + 1 >= offsets_.num_vals()) {
    return std::unexpected(DataCorruption::comment_only("bytes fast field offsets end before document " +
                                                        std::to_string(doc)));
  }
  const uint64_t start = offsets_.get_val(doc);
  const uint64_t end = offsets_.get_val(uint64_t{doc} + 1);
  if (start > end || end > values_.len()) {
    return std::unexpected(DataCorruption::comment_only(
        "bytes " + std::to_string(start) + ".." + std::to_string(end) + " of document " + std::to_string(doc) +
        " lie outside the " + std::to_string(values_.len()) + " stored bytes"));
  }
  return values_.as_slice().subspan(start, end - start);
}

}  // namespace korvane
