/*
 * Answers questions about a field type by probing its options variant. At most one accessor
 * returns a record, so a chain of tests picks the case. The four numeric types share one record
 * and differ only by tag, so value_type reads the tag instead.
 */
#include "index_engine/schema/field_type.h"

namespace korvane {
namespace {

// The value type of each tag, indexed by the tag.
constexpr std::string_view kTypeCodes = "suifdhbj";

}  // namespace

// The byte must occur in kTypeCodes: 's' gives Str, while 0 gives none because the view leaves out
// the literal's terminator.
std::optional<Type> type_from_code(uint8_t code) {
  if (kTypeCodes.find(static_cast<char>(code)) == std::string_view::npos) return std::nullopt;
  return static_cast<Type>(code);
}

std::string_view type_debug_name(Type type) {
  switch (type) {
    case Type::Str: return "Str";
    case Type::U64: return "U64";
    case Type::I64: return "I64";
    case Type::F64: return "F64";
    case Type::Date: return "Date";
    case Type::Facet: return "Facet";
    case Type::Bytes: return "Bytes";
    case Type::Json: return "Json";
  }
  return "Str";
}

bool FieldType::is_indexed() const {
  if (auto* text = text_options()) return text->indexing.has_value();
  if (auto* json = json_object_options()) return json->indexing.has_value();
  if (auto* numeric = numeric_options()) return numeric->indexed;
  if (auto* bytes = bytes_options()) return bytes->indexed;
  return true;  // facet
}

bool FieldType::is_stored() const {
  // Compiles only while each options record has a `stored` member.
  return std::visit([](const auto& options) { return options.stored; }, options_);
}

bool FieldType::has_fieldnorms() const {
  if (auto* text = text_options()) return text->indexing && text->indexing->fieldnorms;
  // The norms flag counts only together with `indexed`: fieldnorms true on an unindexed field
  // gives false.
  if (auto* numeric = numeric_options()) return numeric->indexed && numeric->fieldnorms;
  if (auto* bytes = bytes_options()) return bytes->indexed && bytes->fieldnorms;
  return false;  // facet, json_object
}

std::optional<IndexRecordOption> FieldType::index_record_option() const {
  if (auto* text = text_options()) {
    if (!text->indexing) return std::nullopt;
    return text->indexing->record;
  }
  if (auto* json = json_object_options()) {
    if (!json->indexing) return std::nullopt;
    return json->indexing->record;
  }
  if (facet_options() != nullptr) return IndexRecordOption::Basic;
  if (is_indexed()) return IndexRecordOption::Basic;
  return std::nullopt;
}

// The tag is the index into kTypeCodes, so both must keep the same order: Date is 4 and picks 'd'.
Type FieldType::value_type() const { return static_cast<Type>(kTypeCodes[static_cast<size_t>(tag_)]); }

}  // namespace korvane
