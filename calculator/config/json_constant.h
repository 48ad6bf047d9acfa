// The calculator configuration document: the records its JSON text is read
// into, and the reader. Everything the calculator knows about a language,
// its units, currencies and zones is in this one document.
//
// Reading is strict and whole: every key is required (except five display
// settings of a unit), a key repeated within one record or a value of the
// wrong type rejects the document, unknown keys are skipped, and a record
// may also be written as an array of its values in key order. Tables
// (objects used as maps) are ordered by the byte order of their keys; a key
// listed twice in one table keeps its later value.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/types.h"

namespace tallivore {

// The unit a duration format entry is for.
enum class DurationType : uint8_t { Second, Minute, Hour, Day, Week, Month, Year };

struct DurationFormat {
  std::string count;  // "1", or "n" for any other count
  std::string format;  // holds the unit's placeholder, such as "{hour} hours"
  DurationType duration_type = DurationType::Second;
};

// A language's output formats of dates and durations.
struct JsonFormat {
  std::vector<DurationFormat> duration;
  std::map<std::string, std::string> date;  // template name to template text
  std::string language;  // not read: set to the language code when the engine is built
};

struct Sample {
  std::string query;
  std::string result;
};

struct LanguageRule {
  std::vector<std::string> rules;  // pattern texts, in document order
  std::vector<Sample> samples;
};

struct JsonLanguageConstant {
  std::map<std::string, uint8_t> number_notation;  // suffix letter to power of 1000, 0 to 7
  std::map<std::string, uint8_t> long_months;
  std::map<std::string, uint8_t> short_months;
  std::map<std::string, std::vector<std::string>> word_group;
  std::map<std::string, uint8_t> constant_pair;
  std::map<std::string, LanguageRule> rules;
  std::map<std::string, std::string> alias;
  JsonFormat format;
};

struct JsonDynamicTypeItem {
  uint64_t index = 0;
  std::string format;
  std::vector<std::string> parse;
  std::vector<std::string> names;
  std::optional<std::string> upgrade_code;
  std::optional<std::string> downgrade_code;
  std::optional<uint8_t> decimal_digits;
  std::optional<bool> use_fract_rounding;
  std::optional<bool> remove_fract_if_zero;
};

struct JsonDynamicType {
  std::string name;
  std::vector<JsonDynamicTypeItem> items;
};

struct JsonTypeConversionItem {
  std::string name;
  uint64_t index = 0;
};

struct JsonTypeConversion {
  JsonTypeConversionItem source;
  JsonTypeConversionItem target;
  std::string to_source_calculation;
  std::string to_target_calculation;
};

// The whole document.
struct JsonConstant {
  std::string default_language;
  std::map<std::string, std::vector<std::string>> parse;  // regex group to pattern texts
  std::map<std::string, std::string> alias;
  std::map<std::string, std::string> currency_alias;  // alias to lower-case code
  std::map<std::string, double> currency_rates;        // lower-case code to rate
  std::map<std::string, CurrencyInfo> currencies;
  std::map<std::string, JsonLanguageConstant> languages;
  std::map<std::string, std::vector<std::string>> type_group;
  std::map<std::string, int32_t> timezones;  // abbreviation to minutes east of UTC
  std::vector<JsonTypeConversion> type_conversion;
  std::vector<JsonDynamicType> types;
};

// The record, or the reader's message naming the fault with its line and
// column ("missing field `samples` at line 12 column 5").
std::expected<JsonConstant, std::string> read_json_constant(std::string_view text);

}  // namespace tallivore
