/*
 * Gives two option enums their debug names, which differ from the JSON names: "SingleValue" here,
 * "single" there.
 */
#include "index_engine/schema/field_options.h"

namespace korvane {

std::string_view cardinality_debug(Cardinality cardinality) {
  return cardinality == Cardinality::SingleValue ? "SingleValue" : "MultiValues";
}

std::string_view fast_value_type_debug(FastValueType type) {
  switch (type) {
    case FastValueType::I64: return "I64";
    case FastValueType::U64: return "U64";
    case FastValueType::F64: return "F64";
    case FastValueType::Date: return "Date";
  }
  // Reached only for a value outside the enum.
  return "I64";
}

}  // namespace korvane
