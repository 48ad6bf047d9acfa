/*
 * Converts dates and schema values to their u64 form and dates back again; a date passes through
 * its whole-second timestamp, so the way back yields that second without any finer part.
 */
#include "index_engine/fastfield/fast_value.h"

#include "index_engine/schema/term.h"

namespace korvane {

uint64_t date_to_u64(DateTime date) { return i64_to_u64(date.timestamp()); }

DateTime u64_to_date(uint64_t form) { return DateTime::from_timestamp(u64_to_i64(form)); }

std::optional<uint64_t> value_to_u64(const Value& value) {
  switch (value.kind()) {
    case ValueKind::U64: return *value.as_u64();
    case ValueKind::I64: return i64_to_u64(*value.as_i64());
    case ValueKind::F64: return f64_to_u64(*value.as_f64());
    case ValueKind::Date: return date_to_u64(*value.as_date());
    // The empty result leaves the reaction to the caller.
    default: return std::nullopt;
  }
}

}  // namespace korvane
