#include "calculator/tokenizer/rule_tokenizer/rules/duration_rules.h"

#include <chrono>
#include <cstdlib>

#include "calculator/compiler/duration_item.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

constexpr std::string_view kDateTypeInvalid = "Date type not valid";
constexpr std::string_view kDurationInvalid = "Duration information not valid";
constexpr std::string_view kWordMissing = "Duration type information not valid";
constexpr std::string_view kWordInvalid = "Duration type not valid";

constexpr int64_t kMaxSeconds = INT64_MAX / 1000;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3'600;
constexpr int64_t kDay = 86'400;
constexpr int64_t kWeek = 7 * kDay;
constexpr int64_t kMonth = 30 * kDay;
constexpr int64_t kYear = 365 * kDay;

enum DurationCode : uint8_t { kDays = 1, kWeeks, kMonths, kYears, kSeconds, kMinutes, kHours };

using DurationResult = std::expected<SignedDuration, std::string_view>;

bool within_limit(const SignedDuration& d) {
  return d.seconds >= -kMaxSeconds && (d.seconds < kMaxSeconds || (d.seconds == kMaxSeconds && d.nanoseconds == 0));
}

// `count` units of `unit_seconds`, or none past the limit.
std::optional<SignedDuration> units(int64_t count, int64_t unit_seconds) {
  int64_t seconds = 0;
  if (__builtin_mul_overflow(count, unit_seconds, &seconds)) return std::nullopt;
  const SignedDuration d{seconds, 0};
  return within_limit(d) ? std::optional(d) : std::nullopt;
}

std::optional<SignedDuration> limited_sum(const SignedDuration& a, const SignedDuration& b) {
  const auto sum = add_durations(a, b);
  return sum && within_limit(*sum) ? sum : std::nullopt;
}

// The constant-word code of `word` in the line's language.
std::optional<uint8_t> word_code(const CalcEngine& engine, const LineTokenizer& tokenizer, const std::string& word) {
  const auto table = engine.constant_pair.find(tokenizer.language);
  if (table == engine.constant_pair.end()) return std::nullopt;
  const auto code = table->second.find(word);
  if (code == table->second.end()) return std::nullopt;
  return code->second;
}

// The duration word filed under "type": its code, or the rule's error.
std::expected<uint8_t, std::string_view> type_code(const CalcEngine& engine, const LineTokenizer& tokenizer,
                                                   const RuleFields& fields) {
  const auto word = field_text("type", fields);
  if (!word) return std::unexpected(kWordMissing);
  const auto code = word_code(engine, tokenizer, *word);
  if (!code) return std::unexpected(kWordInvalid);
  return *code;
}

RuleResult as_result(const DurationResult& d) {
  if (!d) return rule_error(d.error());
  return TokenValue::Duration{*d};
}

std::optional<int64_t> count_of(const std::string& name, const RuleFields& fields) {
  const auto number = field_number(name, fields);
  return number ? std::optional(saturated_int64(*number)) : std::nullopt;
}

// n months: whole years of 365 days and the rest in months of 30 days.
std::optional<SignedDuration> months(int64_t n) {
  const auto years = units(n / 12, kYear);
  const auto rest = units(n % 12, kMonth);
  return years && rest ? limited_sum(*years, *rest) : std::nullopt;
}

DurationResult count_duration(int64_t n, uint8_t code) {
  std::optional<SignedDuration> d;
  switch (code) {
    case kDays: d = units(n, kDay); break;
    case kWeeks: d = units(n, kWeek); break;
    case kMonths: d = months(n); break;
    case kYears: d = units(n, kYear); break;
    case kSeconds: d = units(n, 1); break;
    case kMinutes: d = units(n, kMinute); break;
    case kHours: d = units(n, kHour); break;
    default: return std::unexpected(kWordInvalid);
  }
  if (!d) return std::unexpected(kDurationInvalid);
  return *d;
}

// A time of day holds whole seconds, minutes and hours of its stored UTC
// clock reading, and no whole day, week, month or year.
DurationResult time_in_units(const CalendarDateTime& time, uint8_t code) {
  const int64_t o = time.seconds;
  switch (code) {
    case kSeconds: return SignedDuration{o, 0};
    case kMinutes: return SignedDuration{o / kMinute * kMinute, 0};
    case kHours: return SignedDuration{o / kHour * kHour, 0};
    case kDays:
    case kWeeks:
    case kMonths:
    case kYears: return SignedDuration{};
    default: return std::unexpected(kWordInvalid);
  }
}

// A duration in whole units of its magnitude; months and years are not
// counted out of a duration.
DurationResult duration_in_units(const SignedDuration& duration, uint8_t code) {
  const int64_t whole = duration.whole_seconds();
  const uint64_t s = whole < 0 ? uint64_t{0} - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
  uint64_t unit = 0;
  switch (code) {
    case kDays: unit = kDay; break;
    case kWeeks: unit = kWeek; break;
    case kSeconds: unit = 1; break;
    case kMinutes: unit = kMinute; break;
    case kHours: unit = kHour; break;
    default: return std::unexpected(kWordInvalid);
  }
  const uint64_t seconds = s / unit * unit;
  if (seconds > static_cast<uint64_t>(kMaxSeconds)) return std::unexpected(kDurationInvalid);
  return SignedDuration{static_cast<int64_t>(seconds), 0};
}

DurationResult number_in_units(int64_t n, uint8_t code) {
  if (code == kWeeks) return std::unexpected(kWordInvalid);
  if (code == kMonths) {
    const auto d = units(n, kMonth);
    return d ? DurationResult(*d) : std::unexpected(kDurationInvalid);
  }
  return count_duration(n, code);
}

SignedDuration since_epoch(const CalendarDateTime& at) {
  const int64_t day = std::chrono::sys_days(at.date).time_since_epoch().count();
  return SignedDuration{day * kDay + at.seconds + at.nanoseconds / kNanosPerSecond, at.nanoseconds % kNanosPerSecond};
}

// |a - b|; calendar instants are far inside the seconds' range.
SignedDuration distance(const SignedDuration& a, const SignedDuration& b) {
  const SignedDuration d = *subtract_durations(a, b);
  return d.is_negative() ? *subtract_durations(SignedDuration{}, d) : d;
}

}  // namespace

RuleResult duration_parse(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields) {
  if (!has_fields(fields, {"duration", "type"})) return rule_error(kDateTypeInvalid);
  const auto n = count_of("duration", fields);
  if (!n) return rule_error(kDurationInvalid);
  const auto code = type_code(engine, tokenizer, fields);
  if (!code) return rule_error(code.error());
  return as_result(count_duration(*n, *code));
}

RuleResult combine_durations(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"1", "2"})) return rule_error(kDateTypeInvalid);
  SignedDuration sum;
  for (const auto& [name, token] : fields.tokens) {
    const auto d = field_duration(name, fields);
    if (!d) return rule_error(kDurationInvalid);
    const auto next = limited_sum(sum, *d);
    if (!next) return rule_error(kDurationInvalid);
    sum = *next;
  }
  return TokenValue::Duration{sum};
}

RuleResult as_duration(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "type"})) return rule_error(kDateTypeInvalid);
  const auto code = type_code(engine, tokenizer, fields);
  if (!code) return rule_error(code.error());
  const TokenInfo* source = fields.find("source");
  if (source->token_type) {
    if (const auto* time = source->token_type->get<TokenValue::Time>())
      return as_result(time_in_units(time->instant, *code));
    if (const auto* duration = source->token_type->get<TokenValue::Duration>())
      return as_result(duration_in_units(duration->duration, *code));
  }
  const auto n = count_of("duration", fields);
  if (!n) return rule_error(kDurationInvalid);
  return as_result(number_in_units(*n, *code));
}

// Typed times carry today's date, so 23:00 to 01:00 is 22 hours, not 2.
RuleResult to_duration(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "target"})) return rule_error("Time diff not valid");
  const auto source_time = field_time("source", fields);
  const auto target_time = field_time("target", fields);
  if (source_time && target_time)
    return TokenValue::Duration{distance(since_epoch(source_time->instant), since_epoch(target_time->instant))};
  const auto source_date = field_date("source", fields);
  const auto target_date = field_date("target", fields);
  if (source_date && target_date) {
    const auto days = std::chrono::sys_days(source_date->date) - std::chrono::sys_days(target_date->date);
    return TokenValue::Duration{SignedDuration{std::abs(days.count()) * kDay, 0}};
  }
  return rule_error("Time information not valid");
}

}  // namespace tallivore
