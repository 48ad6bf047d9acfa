// `MultiValuedFastFieldReader`: a multi-valued numeric or facet column of a
// segment: the offsets column (one per document, then the total) and the
// values column. Document d's values are positions offsets[d] to
// offsets[d + 1] of the values column. Offsets that run backwards or past
// the values column are reported as `DataCorruption`, never read.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/fastfield/codec_column_reader.h"

namespace korvane {

struct ValueRange {
  uint64_t start;
  uint64_t end;
  bool operator==(const ValueRange&) const = default;
};

class MultiValuedFastFieldReader {
 public:
  MultiValuedFastFieldReader(CodecColumnReader offsets, CodecColumnReader values)
      : offsets_(std::move(offsets)), values_(std::move(values)) {}

  // The offsets of `doc` and `doc + 1`.
  Result<ValueRange> range(uint32_t doc) const;
  Result<uint64_t> value_count(uint32_t doc) const;
  // Leaves `out` holding exactly the document's values, in stored order.
  Result<void> values_of_doc(uint32_t doc, std::vector<uint64_t>& out) const;

  // The total number of values, as the offsets column's bound records it.
  uint64_t total_num_vals() const { return offsets_.max_value(); }
  const CodecColumnReader& offsets() const { return offsets_; }
  const CodecColumnReader& values() const { return values_; }

 private:
  CodecColumnReader offsets_;
  CodecColumnReader values_;
};

}  // namespace korvane
