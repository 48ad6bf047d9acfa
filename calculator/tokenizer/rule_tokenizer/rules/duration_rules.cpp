/*
 * Builds durations in whole units from counts and duration words, sums of durations, times of day
 * and spans between two moments. Words are turned into codes through the engine's constant table
 * for the tokenizer's language, and codes into seconds through fixed_length, with months handled
 * apart. Counts are multiplied with an overflow check and held to kDurationLimitSeconds, and a
 * helper that yields no duration becomes the rule's error text. The rules keep no state between
 * calls.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/duration_rules.h"

#include <chrono>

#include "calculator/compiler/duration_item.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {
namespace {

constexpr const char* kDurationMissing = "Date type not valid";
constexpr const char* kCountInvalid = "Duration information not valid";
constexpr const char* kWordInvalid = "Duration type information not valid";
constexpr const char* kTypeInvalid = "Duration type not valid";

constexpr int64_t kDay = 86'400;
constexpr int64_t kWeek = 604'800;
// Twelve of these months make 360 days, not the 365 of kYear, which is why months() counts full
// years separately.
constexpr int64_t kMonth = 30 * kDay;
constexpr int64_t kYear = 365 * kDay;

// The constant-word codes of the duration words.
enum Code : uint8_t { Day = 1, Week = 2, Month = 3, Year = 4, Second = 5, Minute = 6, Hour = 7 };

// Seconds in one unit of a code whose unit has one fixed length; months
// differ from rule to rule and have none here.
std::optional<int64_t> fixed_length(uint8_t code) {
  // Month and unknown codes both end in the default branch, so a caller that accepts months must
  // deal with that code before it relies on the length.
  switch (code) {
    case Day:
      return kDay;
    case Week:
      return kWeek;
    case Year:
      return kYear;
    case Second:
      return 1;
    case Minute:
      return 60;
    case Hour:
      return 3'600;
    default:
      return std::nullopt;
  }
}

// The code of a duration word in the tokenizer's language; none when the
// word is not there or names no duration.
std::optional<uint8_t> duration_code(const CalcEngine& engine, const LineTokenizer& tokenizer,
                                     const std::string& word) {
  const auto language = engine.constant_pair.find(tokenizer.language);
  if (language == engine.constant_pair.end()) return std::nullopt;
  const auto found = language->second.find(word);
  if (found == language->second.end()) return std::nullopt;
  return found->second;
}

bool within_limit(int64_t seconds) { return seconds >= -kDurationLimitSeconds && seconds <= kDurationLimitSeconds; }

// `count` units of `unit_seconds`, or none past the limit.
std::optional<SignedDuration> units(int64_t count, int64_t unit_seconds) {
  int64_t seconds = 0;
  // The overflow test has to come first: after an overflow the product is a wrapped value that
  // could fall within the limit by chance.
  if (__builtin_mul_overflow(count, unit_seconds, &seconds) || !within_limit(seconds)) return std::nullopt;
  return SignedDuration{seconds, 0};
}

// Twelve months are a year of 365 days; the rest are 30 days each.
std::optional<SignedDuration> months(int64_t count) {
  // 14 months are one year and two months: 31,536,000 + 5,184,000 = 36,720,000 seconds. For a
  // negative count the quotient and the remainder are both zero or negative, so the parts still
  // add up. The years are within the limit here, so adding at most eleven months cannot overflow.
  const auto years = units(count / 12, kYear);
  if (!years) return std::nullopt;
  const int64_t seconds = years->seconds + (count % 12) * kMonth;
  if (!within_limit(seconds)) return std::nullopt;
  return SignedDuration{seconds, 0};
}

RuleResult duration_or(const std::optional<SignedDuration>& duration, const char* error) {
  if (!duration) return rule_error(error);
  return TokenValue::Duration{*duration};
}

// Negating in unsigned arithmetic also works for the smallest int64_t, whose positive counterpart
// does not fit the signed type.
uint64_t magnitude(int64_t seconds) {
  return seconds < 0 ? uint64_t{0} - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
}

// The integer division drops the started unit: 7,500 seconds in hours are 2 * 3,600 = 7,200.
SignedDuration whole(uint64_t seconds, uint64_t unit) {
  return SignedDuration{static_cast<int64_t>(seconds / unit * unit), 0};
}

}  // namespace

RuleResult duration_parse(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields) {
  if (!has_fields(fields, {"duration", "type"})) return rule_error(kDurationMissing);
  const auto number = field_number("duration", fields);
  if (!number) return rule_error(kCountInvalid);
  const auto word = field_text("type", fields);
  if (!word) return rule_error(kWordInvalid);
  const auto code = duration_code(engine, tokenizer, *word);
  if (!code) return rule_error(kTypeInvalid);
  // A count saturated at the edge of int64_t is past the limit even in seconds, so an oversized
  // number ends as an error and not as a clipped duration.
  const int64_t count = saturated_int64(*number);
  if (*code == Month) return duration_or(months(count), kCountInvalid);
  const auto length = fixed_length(*code);
  if (!length) return rule_error(kTypeInvalid);
  return duration_or(units(count, *length), kCountInvalid);
}

RuleResult combine_durations(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"1", "2"})) return rule_error(kDurationMissing);
  SignedDuration sum;
  // Every captured field is added, not just the two required ones, so one field that is not a
  // duration refuses the whole run. An hour and thirty minutes give 3,600 + 1,800 = 5,400 seconds.
  // The limit is checked after each addition, which keeps the running sum in range for the next.
  for (const auto& [name, token] : fields.tokens) {
    const auto duration = field_duration(name, fields);
    if (!duration) return rule_error(kCountInvalid);
    const auto next = add_durations(sum, *duration);
    if (!next || !within_limit(next->seconds)) return rule_error(kCountInvalid);
    sum = *next;
  }
  return TokenValue::Duration{sum};
}

// What the source holds decides the path: a time of day, then a duration, then a plain count. Each
// path accepts its own set of unit codes, so a word valid for one may be refused by another.
RuleResult as_duration(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "type"})) return rule_error(kDurationMissing);
  const auto word = field_text("type", fields);
  if (!word) return rule_error(kWordInvalid);
  const auto code = duration_code(engine, tokenizer, *word);
  if (!code) return rule_error(kTypeInvalid);
  // The pointer is used on the next line, so the has_fields test above must stay ahead of it.
  const TokenInfo* source = fields.find("source");
  const TokenValue* value = source->token_type ? &*source->token_type : nullptr;

  const auto length = fixed_length(*code);
  if (const auto* time = value ? value->get<TokenValue::Time>() : nullptr) {
    // These three codes have a fixed length, so the optional may be dereferenced. 13:45:30 is
    // 49,530 seconds, which gives 49,500 in minutes.
    if (*code == Second || *code == Minute || *code == Hour)
      return TokenValue::Duration{whole(time->instant.seconds % kDay, static_cast<uint64_t>(*length))};
    // A time of day holds no whole day, week, month or year.
    if (*code == Day || *code == Week || *code == Month || *code == Year) return TokenValue::Duration{SignedDuration{}};
    return rule_error(kTypeInvalid);
  }
  if (const auto* duration = value ? value->get<TokenValue::Duration>() : nullptr) {
    // Months have no fixed length and fail the first test; years have one and must be excluded by
    // name.
    if (!length || *code == Year) return rule_error(kTypeInvalid);
    // The magnitude of the most negative duration does not fit the seconds
    // back: past the limit, it is refused rather than turned negative.
    const uint64_t seconds = magnitude(duration->duration.whole_seconds());
    if (seconds > static_cast<uint64_t>(kDurationLimitSeconds)) return rule_error(kCountInvalid);
    // The sign is gone by now: minus 90 minutes in hours gives 3,600 seconds.
    return TokenValue::Duration{whole(seconds, static_cast<uint64_t>(*length))};
  }
  const auto number = field_number("duration", fields);
  if (!number) return rule_error(kCountInvalid);
  const int64_t count = saturated_int64(*number);
  // Each month counts 30 days here, without the yearly step of months(): twelve give 360 days.
  if (*code == Month) return duration_or(units(count, kMonth), kCountInvalid);
  if (!length || *code == Week) return rule_error(kTypeInvalid);
  return duration_or(units(count, *length), kCountInvalid);
}

RuleResult to_duration(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "target"})) return rule_error("Time diff not valid");
  const auto from_time = field_time("source", fields);
  const auto to_time = field_time("target", fields);
  if (from_time && to_time) {
    // The date is part of the value, so two times on different days are compared correctly across
    // midnight.
    const auto instant = [](const CalendarDateTime& at) {
      return SignedDuration{std::chrono::sys_days(at.date).time_since_epoch().count() * kDay + at.seconds,
                            at.nanoseconds % 1'000'000'000};
    };
    SignedDuration a = instant(from_time->instant);
    SignedDuration b = instant(to_time->instant);
    // Putting the earlier instant first makes the span independent of the order typed: 14:00 to
    // 09:30 on one day gives 16,200 seconds.
    if (a.seconds > b.seconds || (a.seconds == b.seconds && a.nanoseconds > b.nanoseconds)) std::swap(a, b);
    return duration_or(subtract_durations(b, a), "Time information not valid");
  }
  const auto from_date = field_date("source", fields);
  const auto to_date = field_date("target", fields);
  if (from_date && to_date) {
    // Calendar days are counted, leap days included: 28 February to 1 March 2024 is 2 days, or
    // 172,800 seconds.
    const int64_t days = (std::chrono::sys_days(to_date->date) - std::chrono::sys_days(from_date->date)).count();
    return TokenValue::Duration{SignedDuration{(days < 0 ? -days : days) * kDay, 0}};
  }
  return rule_error("Time information not valid");
}

}  // namespace tallivore
