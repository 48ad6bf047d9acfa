// `FastFieldSerializer`: writes the columns of a segment's `.fast` file, one
// composite-file slot per (field, index). Single-valued columns, and every
// column a merge writes, go through the automatic codec choice: each codec's
// estimated bits per value (Bitpacked exactly, the interpolating codecs from
// samples) picks the one whose output should be smallest, so the column is
// encoded once. Offsets and facet columns of a new segment are Bitpacked
// directly, streamed value by value.
#pragma once

#include <cstdint>

#include "index_engine/common/error.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield_codecs/bitpacked.h"
#include "index_engine/fastfield_codecs/column.h"
#include "index_engine/schema/field.h"

namespace korvane {

// "Bitpacked", "LinearInterpol", "MultiLinearInterpol".
const char* codec_name(FastFieldCodecId codec);

// The codec the automatic choice takes for a column: candidates Bitpacked
// (always), LinearInterpol (more than 2 values and max + (max − min) within
// 64 bits) and MultiLinearInterpol (that, and at least 5000 values); NaN and
// "no estimate" ratios are dropped; the lowest ratio wins, ties in that
// order. `field` only names the column in the log lines.
FastFieldCodecId choose_fast_field_codec(Field field, const ColumnStats& stats, const ColumnValues& values);

class FastFieldSerializer {
 public:
  explicit FastFieldSerializer(CompositeFileWriter composite) : composite_(std::move(composite)) {}

  // Slot (field, idx): the chosen codec's id byte and column, then a flush.
  // An interpolating codec that cannot store the column's values exactly
  // (a line wrapping past 2^64) gives way to Bitpacked.
  IoResult<void> create_auto_codec_with_idx(Field field, const ColumnStats& stats, const ColumnValues& values,
                                            uint64_t idx);
  // Slot (field, idx) as a Bitpacked column of values between min and max,
  // written one value at a time through the returned writer.
  IoResult<BitpackedColumnWriter> begin_bitpacked_slot(Field field, uint64_t min_value, uint64_t max_value,
                                                       uint64_t idx);
  // Slot (field, idx) for raw bytes without a codec id.
  Writer& begin_raw_slot(Field field, uint64_t idx);
  IoResult<void> flush() { return composite_.flush(); }

  // Closes the composite file: slot table, footer.
  IoResult<void> close() && { return std::move(composite_).close(); }

 private:
  CompositeFileWriter composite_;
};

}  // namespace korvane
