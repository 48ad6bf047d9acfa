/*
 * Turns the configuration text into a JsonConstant in two stages: the text is parsed into a tree
 * of JSON values, then one reader per record type walks that tree from read_document downwards. A
 * record reader lists its keys as FieldSpecs that write straight into a local record, and list_of
 * and table_of build readers for collections out of readers for single elements. Every reader
 * returns either a value or an error, and the first error is passed up unchanged until
 * read_json_constant turns it into text.
 */
#include "calculator/config/json_constant.h"

#include <array>
#include <functional>
#include <type_traits>

#include <fmt/format.h>

#include "common/json/reader.h"
#include "common/json/record.h"

namespace tallivore {
namespace {

namespace json = quelto::json;
using json::FieldSpec;
using json::Value;

template <class T>
using Result = json::Result<T>;

// The type a reader yields on success: for a reader returning Result<X> this is X, which lets
// list_of and table_of derive their element type from the reader alone.
template <class R>
using ReadType = typename std::invoke_result_t<R, const Value&>::value_type;

// Callers write done(read_record(...), std::move(out)) in one expression. That is sound because
// std::move is only a cast: the record is really moved in the last line here, after read_record
// has filled it. Pass an rvalue, since with an lvalue T would be deduced as a reference.
template <class T>
Result<T> done(const json::Status& status, T&& value) {
  if (!status) return std::unexpected(status.error());
  return std::forward<T>(value);
}

// A required member stored into `out`.
template <class T, class R>
FieldSpec member(std::string_view key, T& out, R read) {
  // The closure holds `out` by reference, so the record must outlive the FieldSpec; the readers
  // below keep both as locals of one function. The reader is captured by value, so temporaries
  // such as list_of(read_text) may be passed in.
  return FieldSpec{key, FieldSpec::Presence::Required, [&out, read](const Value& v) -> json::Status {
                     auto value = read(v);
                     if (!value) return std::unexpected(std::move(value.error()));
                     // Assigned only after a successful read, so a failed member leaves its field
                     // at its default.
                     out = std::move(*value);
                     return {};
                   }};
}

// A member that may be left out of an object or given as null.
template <class T, class R>
FieldSpec optional_member(std::string_view key, std::optional<T>& out, R read) {
  return FieldSpec{key, FieldSpec::Presence::OptionalInObject, [&out, read](const Value& v) -> json::Status {
                     // Null has to be caught before the reader runs, because the reader expects a
                     // real value of type T and would treat null as a wrong type.
                     if (v.is_null()) {
                       out.reset();
                       return {};
                     }
                     auto value = read(v);
                     if (!value) return std::unexpected(std::move(value.error()));
                     out = std::move(*value);
                     return {};
                   }};
}

template <class R>
auto list_of(R read) {
  // The inner reader is copied into the closure, so the returned reader can be stored or nested,
  // as in table_of(read_texts) for a map of lists.
  return [read](const Value& v) -> Result<std::vector<ReadType<R>>> {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<ReadType<R>> out;
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
      auto value = read(item);
      // One bad element fails the whole list; the elements read so far are dropped with `out`.
      if (!value) return std::unexpected(std::move(value.error()));
      out.push_back(std::move(*value));
    }
    return out;
  };
}

// A table: the later of two equal keys wins.
template <class R>
auto table_of(R read) {
  return [read](const Value& v) -> Result<std::map<std::string, ReadType<R>>> {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    std::map<std::string, ReadType<R>> out;
    // Members are visited in document order, which is what makes insert_or_assign keep the later
    // of two equal keys. Both values are still read, so a faulty earlier one rejects the table
    // too.
    for (const auto& m : v.members) {
      auto value = read(m.value);
      if (!value) return std::unexpected(std::move(value.error()));
      out.insert_or_assign(m.key, std::move(*value));
    }
    return out;
  };
}

const auto read_text = [](const Value& v) { return json::read_string(v); };
// Built from read_text, so it must stay below it: objects in one source file are initialized in
// the order they are defined.
const auto read_texts = list_of(read_text);

Result<uint8_t> read_notation(const Value& v) {
  auto code = json::read_u8(v);
  // A failed read_u8 skips this test and is returned as it is; only a number that was read but
  // exceeds 7 gets the message listing the allowed values.
  if (code && *code > 7)
    return std::unexpected(
        json::error_at(v, fmt::format("invalid value: {}, expected one of: 0, 1, 2, 3, 4, 5, 6, 7", *code)));
  return code;
}

Result<DurationType> read_duration_type(const Value& v) {
  // The position in this list is cast straight to DurationType, so the names must stay in the
  // order of the enum: "Week" is at index 4, and so is DurationType::Week. A new unit has to be
  // added at the same place in both.
  static constexpr std::array<std::string_view, 7> kNames = {"Second", "Minute", "Hour", "Day",
                                                              "Week",   "Month",  "Year"};
  auto index = json::read_variant(v, kNames, json::UnitPayload::NullOnly);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<DurationType>(*index);
}

Result<DurationFormat> read_duration_format(const Value& v) {
  DurationFormat out;
  FieldSpec fields[] = {member("count", out.count, read_text), member("format", out.format, read_text),
                        member("duration_type", out.duration_type, read_duration_type)};
  return done(json::read_record(v, {"DurationFormat"}, fields), std::move(out));
}

Result<JsonFormat> read_format(const Value& v) {
  JsonFormat out;
  // The language field has no entry here, since the loader fills it in from the key of the
  // language table.
  FieldSpec fields[] = {member("duration", out.duration, list_of(read_duration_format)),
                        member("date", out.date, table_of(read_text))};
  return done(json::read_record(v, {"JsonFormat"}, fields), std::move(out));
}

Result<Sample> read_sample(const Value& v) {
  Sample out;
  FieldSpec fields[] = {member("query", out.query, read_text), member("result", out.result, read_text)};
  return done(json::read_record(v, {"Sample"}, fields), std::move(out));
}

Result<LanguageRule> read_rule(const Value& v) {
  LanguageRule out;
  FieldSpec fields[] = {member("rules", out.rules, read_texts),
                        member("samples", out.samples, list_of(read_sample))};
  return done(json::read_record(v, {"LanguageRule"}, fields), std::move(out));
}

Result<JsonLanguageConstant> read_language(const Value& v) {
  JsonLanguageConstant out;
  const auto read_small = [](const Value& x) { return json::read_u8(x); };
  // The order of these entries is part of the format, because a record written as an array is
  // matched to them by position. The same holds for the field lists of the other records, so
  // moving an entry changes how such arrays are read.
  FieldSpec fields[] = {member("number_notation", out.number_notation, table_of(read_notation)),
                        member("long_months", out.long_months, table_of(read_small)),
                        member("short_months", out.short_months, table_of(read_small)),
                        member("word_group", out.word_group, table_of(read_texts)),
                        member("constant_pair", out.constant_pair, table_of(read_small)),
                        member("rules", out.rules, table_of(read_rule)),
                        member("alias", out.alias, table_of(read_text)),
                        member("format", out.format, read_format)};
  return done(json::read_record(v, {"JsonLanguageConstant"}, fields), std::move(out));
}

Result<JsonDynamicTypeItem> read_unit(const Value& v) {
  JsonDynamicTypeItem out;
  const auto read_flag = [](const Value& x) { return json::read_bool(x); };
  FieldSpec fields[] = {
      member("index", out.index, [](const Value& x) { return json::read_u64(x); }),
      member("format", out.format, read_text),
      member("parse", out.parse, read_texts),
      member("names", out.names, read_texts),
      optional_member("upgrade_code", out.upgrade_code, read_text),
      optional_member("downgrade_code", out.downgrade_code, read_text),
      optional_member("decimal_digits", out.decimal_digits, [](const Value& x) { return json::read_u8(x); }),
      optional_member("use_fract_rounding", out.use_fract_rounding, read_flag),
      optional_member("remove_fract_if_zero", out.remove_fract_if_zero, read_flag)};
  return done(json::read_record(v, {"JsonDynamicTypeItem"}, fields), std::move(out));
}

Result<JsonDynamicType> read_unit_group(const Value& v) {
  JsonDynamicType out;
  FieldSpec fields[] = {member("name", out.name, read_text), member("items", out.items, list_of(read_unit))};
  return done(json::read_record(v, {"JsonDynamicType"}, fields), std::move(out));
}

Result<JsonTypeConversionItem> read_conversion_end(const Value& v) {
  JsonTypeConversionItem out;
  FieldSpec fields[] = {member("name", out.name, read_text),
                        member("index", out.index, [](const Value& x) { return json::read_u64(x); })};
  return done(json::read_record(v, {"JsonTypeConversionItem"}, fields), std::move(out));
}

Result<JsonTypeConversion> read_conversion(const Value& v) {
  JsonTypeConversion out;
  FieldSpec fields[] = {member("source", out.source, read_conversion_end),
                        member("target", out.target, read_conversion_end),
                        member("to_source_calculation", out.to_source_calculation, read_text),
                        member("to_target_calculation", out.to_target_calculation, read_text)};
  return done(json::read_record(v, {"JsonTypeConversion"}, fields), std::move(out));
}

// Currencies may name five keys in camel case; errors name the underscore
// form, and both forms of one key in one object are a repeated key.
std::string underscore_key(const std::string& key) {
  // "decimalDigits" becomes "decimal_digits", while a key not in this table, such as "code",
  // passes through unchanged.
  static const std::array<std::pair<std::string_view, std::string_view>, 5> kCamel = {{
      {"thousandsSeparator", "thousands_separator"},
      {"decimalSeparator", "decimal_separator"},
      {"symbolOnLeft", "symbol_on_left"},
      {"spaceBetweenAmountAndSymbol", "space_between_amount_and_symbol"},
      {"decimalDigits", "decimal_digits"},
  }};
  for (const auto& [camel, underscore] : kCamel)
    if (key == camel) return std::string(underscore);
  return key;
}

Result<CurrencyInfo> read_currency(const Value& v) {
  // The incoming value is const, so keys are renamed in a copy. The copy is declared at function
  // level because `source` may point to it until read_record has finished.
  Value renamed;
  const Value* source = &v;
  // A currency written as an array has no keys to rename and is read directly from `v`.
  if (v.is_object()) {
    renamed = v;
    // Renaming happens before read_record sees the object, so a currency holding both
    // "symbolOnLeft" and "symbol_on_left" arrives there with the same key twice.
    for (auto& m : renamed.members) m.key = underscore_key(m.key);
    source = &renamed;
  }
  CurrencyInfo out;
  const auto read_flag = [](const Value& x) { return json::read_bool(x); };
  FieldSpec fields[] = {
      member("code", out.code, read_text),
      member("symbol", out.symbol, read_text),
      member("thousands_separator", out.thousands_separator, read_text),
      member("decimal_separator", out.decimal_separator, read_text),
      member("symbol_on_left", out.symbol_on_left, read_flag),
      member("space_between_amount_and_symbol", out.space_between_amount_and_symbol, read_flag),
      member("decimal_digits", out.decimal_digits, [](const Value& x) { return json::read_u8(x); })};
  return done(json::read_record(*source, {"CurrencyInfo"}, fields), std::move(out));
}

Result<JsonConstant> read_document(const Value& v) {
  JsonConstant out;
  FieldSpec fields[] = {
      member("default_language", out.default_language, read_text),
      member("parse", out.parse, table_of(read_texts)),
      member("alias", out.alias, table_of(read_text)),
      member("currency_alias", out.currency_alias, table_of(read_text)),
      member("currency_rates", out.currency_rates, table_of([](const Value& x) { return json::read_f64(x); })),
      member("currencies", out.currencies, table_of(read_currency)),
      member("languages", out.languages, table_of(read_language)),
      member("type_group", out.type_group, table_of(read_texts)),
      member("timezones", out.timezones, table_of([](const Value& x) { return json::read_i32(x); })),
      member("type_conversion", out.type_conversion, list_of(read_conversion)),
      member("types", out.types, list_of(read_unit_group))};
  return done(json::read_record(v, {"JsonConstant"}, fields), std::move(out));
}

}  // namespace

std::expected<JsonConstant, std::string> read_json_constant(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(document.error().display());
  auto constant = read_document(*document);
  if (!constant) return std::unexpected(constant.error().display());
  // The local result carries a different error type from the one returned, so the record is moved
  // out of it explicitly; returning `*constant` alone would copy the whole document.
  return std::move(*constant);
}

}  // namespace tallivore
