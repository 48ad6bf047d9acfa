// What the fast-field codecs write: one column of unsigned 64-bit values, one
// per position, with its statistics. A stored column is one codec id byte
// followed by the codec's data; the codecs' writers write the data, the
// caller the id byte.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "index_engine/common/error.h"

namespace korvane {

enum class FastFieldCodecId : uint8_t {
  Bitpacked = 1,
  LinearInterpol = 2,
  MultiLinearInterpol = 3,
};

// Given by the caller of every writer: every value lies between `min_value`
// and `max_value`, and `min_value` <= `max_value` (a broken caller otherwise).
struct ColumnStats {
  uint64_t min_value = 0;
  uint64_t max_value = 0;
  uint64_t value_count = 0;
};

// The values of positions 0 to value_count − 1, by random access and as one
// pass in position order. Sources override `for_each` when a pass is cheaper
// than random access.
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;

  virtual uint64_t value_at(uint64_t position) const = 0;
  // Calls `visit` with the values of positions 0 to count − 1 in order and
  // stops at its first error, which is returned.
  virtual IoResult<void> for_each(uint64_t count, const std::function<IoResult<void>(uint64_t)>& visit) const;
};

// A column over a vector of values that outlives it.
class VecColumn final : public ColumnValues {
 public:
  explicit VecColumn(std::span<const uint64_t> values) : values_(values) {}
  uint64_t value_at(uint64_t position) const override;

 private:
  std::span<const uint64_t> values_;
};

}  // namespace korvane
