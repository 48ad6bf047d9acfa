// `CodecColumnReader`: one stored fast-field column — a codec id byte, then
// the data of that codec — read in place. Any column slot may hold any of
// the three codecs (merges choose per column), so the id decides.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "index_engine/common/error.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fastfield_codecs/bitpacked.h"
#include "index_engine/fastfield_codecs/linear_interpol.h"
#include "index_engine/fastfield_codecs/multi_linear_interpol.h"

namespace korvane {

class CodecColumnReader {
 public:
  // An empty slot or an unknown id is `DataCorruption` ("unknown fastfield
  // id 9. Data corrupted or using old korvane version."); the codec's own
  // checks of its data pass through, and a failed read is an I/O error.
  static Result<CodecColumnReader> open(const FileSlice& slot);

  // The stored value at `position`, which must be below `num_vals()` (a
  // broken caller otherwise).
  uint64_t get_val(uint64_t position) const;
  // The values of positions first, first + 1, ... into `out`; the last of
  // them must be below `num_vals()`.
  void get_range(uint64_t first, std::span<uint64_t> out) const;

  uint64_t min_value() const;
  uint64_t max_value() const;
  // How many positions can be read: the stored count, or for a Bitpacked
  // column (which stores none) the values its bytes hold, which may exceed
  // the count written by a few.
  uint64_t num_vals() const { return num_vals_; }
  FastFieldCodecId codec() const;

 private:
  using Codec = std::variant<BitpackedReader, LinearInterpolReader, MultiLinearInterpolReader>;
  explicit CodecColumnReader(Codec codec);

  Codec codec_;
  uint64_t num_vals_;
};

// A column read by document must hold a value for each of the segment's
// `num_docs` documents; a shorter one is damage (`DataCorruption`).
Result<void> check_column_covers(const CodecColumnReader& column, uint64_t num_docs);

}  // namespace korvane
