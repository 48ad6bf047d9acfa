// The unsigned 64-bit form in which fast fields keep every number: unsigned
// comparison of the forms gives the order of the values, so columns can be
// packed, sorted and range-checked as plain u64.
//
//   u64   unchanged
//   i64   top bit flipped
//   f64   bits with the top bit flipped (sign clear) or all bits inverted (sign set)
//   date  whole seconds since 1970-01-01T00:00:00Z, rounded down, then as i64
//
// Dates are rounded down rather than cut towards zero, so that instants
// before 1970 keep their order too.
#pragma once

#include <cstdint>
#include <optional>

#include "index_engine/schema/date_time.h"
#include "index_engine/schema/value.h"

namespace korvane {

// The form of zero of i64, f64 and date columns (that of u64 is 0).
inline constexpr uint64_t kSignedZeroForm = uint64_t{1} << 63;

uint64_t date_to_u64(DateTime date);
DateTime u64_to_date(uint64_t form);

// The form of a U64, I64, F64 or Date value; none for any other kind.
std::optional<uint64_t> value_to_u64(const Value& value);

}  // namespace korvane
