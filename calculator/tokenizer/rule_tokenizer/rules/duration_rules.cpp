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
constexpr int64_t kMonth = 30 * kDay;
constexpr int64_t kYear = 365 * kDay;

// The constant-word codes of the duration words.
enum Code : uint8_t { Day = 1, Week = 2, Month = 3, Year = 4, Second = 5, Minute = 6, Hour = 7 };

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
  if (__builtin_mul_overflow(count, unit_seconds, &seconds) || !within_limit(seconds)) return std::nullopt;
  return SignedDuration{seconds, 0};
}

// Twelve months are a year of 365 days; the rest are 30 days each.
std::optional<SignedDuration> months(int64_t count) {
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

uint64_t magnitude(int64_t seconds) {
  return seconds < 0 ? uint64_t{0} - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
}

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
  const int64_t count = saturated_int64(*number);
  switch (*code) {
    case Day:
      return duration_or(units(count, kDay), kCountInvalid);
    case Week:
      return duration_or(units(count, kWeek), kCountInvalid);
    case Month:
      return duration_or(months(count), kCountInvalid);
    case Year:
      return duration_or(units(count, kYear), kCountInvalid);
    case Second:
      return duration_or(units(count, 1), kCountInvalid);
    case Minute:
      return duration_or(units(count, 60), kCountInvalid);
    case Hour:
      return duration_or(units(count, 3'600), kCountInvalid);
    default:
      return rule_error(kTypeInvalid);
  }
}

RuleResult combine_durations(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"1", "2"})) return rule_error(kDurationMissing);
  SignedDuration sum;
  for (const auto& [name, token] : fields.tokens) {
    const auto duration = field_duration(name, fields);
    if (!duration) return rule_error(kCountInvalid);
    const auto next = add_durations(sum, *duration);
    if (!next || !within_limit(next->seconds)) return rule_error(kCountInvalid);
    sum = *next;
  }
  return TokenValue::Duration{sum};
}

RuleResult as_duration(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "type"})) return rule_error(kDurationMissing);
  const auto word = field_text("type", fields);
  if (!word) return rule_error(kWordInvalid);
  const auto code = duration_code(engine, tokenizer, *word);
  if (!code) return rule_error(kTypeInvalid);
  const TokenInfo* source = fields.find("source");
  const TokenValue* value = source->token_type ? &*source->token_type : nullptr;

  if (const auto* time = value ? value->get<TokenValue::Time>() : nullptr) {
    const uint64_t of_day = time->instant.seconds % kDay;  // a time of day holds no whole day or more
    switch (*code) {
      case Second:
        return TokenValue::Duration{whole(of_day, 1)};
      case Minute:
        return TokenValue::Duration{whole(of_day, 60)};
      case Hour:
        return TokenValue::Duration{whole(of_day, 3'600)};
      case Day:
      case Week:
      case Month:
      case Year:
        return TokenValue::Duration{SignedDuration{}};
      default:
        return rule_error(kTypeInvalid);
    }
  }
  if (const auto* duration = value ? value->get<TokenValue::Duration>() : nullptr) {
    const uint64_t s = magnitude(duration->duration.whole_seconds());
    switch (*code) {
      case Day:
        return TokenValue::Duration{whole(s, kDay)};
      case Week:
        return TokenValue::Duration{whole(s, kWeek)};
      case Second:
        return TokenValue::Duration{whole(s, 1)};
      case Minute:
        return TokenValue::Duration{whole(s, 60)};
      case Hour:
        return TokenValue::Duration{whole(s, 3'600)};
      default:
        return rule_error(kTypeInvalid);
    }
  }
  const auto number = field_number("duration", fields);
  if (!number) return rule_error(kCountInvalid);
  const int64_t count = saturated_int64(*number);
  switch (*code) {
    case Day:
      return duration_or(units(count, kDay), kCountInvalid);
    case Month:
      return duration_or(units(count, kMonth), kCountInvalid);
    case Year:
      return duration_or(units(count, kYear), kCountInvalid);
    case Second:
      return duration_or(units(count, 1), kCountInvalid);
    case Minute:
      return duration_or(units(count, 60), kCountInvalid);
    case Hour:
      return duration_or(units(count, 3'600), kCountInvalid);
    default:
      return rule_error(kTypeInvalid);
  }
}

RuleResult to_duration(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "target"})) return rule_error("Time diff not valid");
  const auto from_time = field_time("source", fields);
  const auto to_time = field_time("target", fields);
  if (from_time && to_time) {
    const auto instant = [](const CalendarDateTime& at) {
      return SignedDuration{std::chrono::sys_days(at.date).time_since_epoch().count() * kDay + at.seconds,
                            at.nanoseconds % 1'000'000'000};
    };
    SignedDuration a = instant(from_time->instant);
    SignedDuration b = instant(to_time->instant);
    if (a.seconds > b.seconds || (a.seconds == b.seconds && a.nanoseconds > b.nanoseconds)) std::swap(a, b);
    return duration_or(subtract_durations(b, a), "Time information not valid");
  }
  const auto from_date = field_date("source", fields);
  const auto to_date = field_date("target", fields);
  if (from_date && to_date) {
    const int64_t days = (std::chrono::sys_days(to_date->date) - std::chrono::sys_days(from_date->date)).count();
    return TokenValue::Duration{SignedDuration{(days < 0 ? -days : days) * kDay, 0}};
  }
  return rule_error("Time information not valid");
}

}  // namespace tallivore
