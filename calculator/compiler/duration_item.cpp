/*
 * Implements durations as calculator items: checked addition and subtraction, reduction to a
 * single count for use as an operand, and a phrase for display. Arithmetic keeps the nanoseconds
 * as a non-negative part below one second and lets the seconds carry the sign, so minus half a
 * second is -1 seconds and 500'000'000 nanoseconds. Display takes the magnitude of the whole
 * seconds, finds the language's formats or the English ones, and splits the amount greedily from
 * years down to seconds.
 */
#include "calculator/compiler/duration_item.h"

#include <array>
#include <charconv>
#include <memory>

#include "calculator/formatter/placeholders.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

constexpr uint32_t kNanosPerSecond = 1'000'000'000;

struct PhraseUnit {
  DurationType type;
  uint64_t seconds;
  std::string_view placeholder;
};

// Must stay in descending order, since the phrase takes as many of each unit as fit before moving
// on. With fixed 365-day years and 30-day months, 364 days split into 12 months and 4 days.
constexpr std::array<PhraseUnit, 7> kPhraseUnits = {{
    {DurationType::Year, 31'536'000, "{year}"},
    {DurationType::Month, 2'592'000, "{month}"},
    {DurationType::Week, 604'800, "{week}"},
    {DurationType::Day, 86'400, "{day}"},
    {DurationType::Hour, 3'600, "{hour}"},
    {DurationType::Minute, 60, "{minute}"},
    {DurationType::Second, 1, "{second}"},
}};

// Negates in unsigned arithmetic, so the lowest int64_t yields 2^63 without signed overflow.
uint64_t magnitude(int64_t seconds) {
  return seconds < 0 ? uint64_t{0} - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// A count text that reads whole as an unsigned integer ("1", "+2").
std::optional<uint64_t> count_of(std::string_view text) {
  text = trimmed(text);
  // from_chars does not accept a leading plus, so it is removed here. A lone "+" leaves nothing
  // and is rejected below, as is a number too large for 64 bits.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An entry for the exact count wins over one whose count text is not a number, which serves as the
// general form. With entries "1" and "n", a count of 1 takes the first and 5 the second, whatever
// their order in the list.
const DurationFormat* format_for(DurationType type, uint64_t count, const std::vector<DurationFormat>& formats) {
  for (const auto& f : formats)
    if (f.duration_type == type && count_of(f.count) == count) return &f;
  for (const auto& f : formats)
    if (f.duration_type == type && !count_of(f.count)) return &f;
  return nullptr;
}

const std::vector<DurationFormat>* formats_of(const CalcEngine& engine, const std::string& language) {
  for (const std::string& code : {language, std::string("en")}) {
    const auto found = engine.format.find(code);
    if (found != engine.format.end() && !found->second.duration.empty()) return &found->second.duration;
  }
  return nullptr;
}

}  // namespace

std::optional<SignedDuration> add_durations(const SignedDuration& a, const SignedDuration& b) {
  int64_t seconds = 0;
  if (__builtin_add_overflow(a.seconds, b.seconds, &seconds)) return std::nullopt;
  // With both parts below a billion the sum stays under two billion, which fits in 32 bits and
  // needs at most one carry.
  uint32_t nanos = a.nanoseconds + b.nanoseconds;
  if (nanos >= kNanosPerSecond) {
    if (__builtin_add_overflow(seconds, 1, &seconds)) return std::nullopt;
    nanos -= kNanosPerSecond;
  }
  return SignedDuration{seconds, nanos};
}

std::optional<SignedDuration> subtract_durations(const SignedDuration& a, const SignedDuration& b) {
  int64_t seconds = 0;
  if (__builtin_sub_overflow(a.seconds, b.seconds, &seconds)) return std::nullopt;
  uint32_t nanos = a.nanoseconds;
  // Borrows one second when the left fraction is smaller: 0 s minus 0.5 s becomes -1 s plus
  // 500'000'000 ns.
  if (nanos < b.nanoseconds) {
    if (__builtin_sub_overflow(seconds, 1, &seconds)) return std::nullopt;
    nanos += kNanosPerSecond;
  }
  return SignedDuration{seconds, nanos - b.nanoseconds};
}

// 5'400 seconds give one hour and leave 1'800, which give 30 minutes. A count without a matching
// format appears as a bare number, and zero seconds give an empty string.
std::string duration_phrase(uint64_t seconds, const std::vector<DurationFormat>& formats) {
  std::string out;
  for (const PhraseUnit& unit : kPhraseUnits) {
    if (seconds < unit.seconds) continue;
    const uint64_t count = seconds / unit.seconds;
    seconds %= unit.seconds;
    const DurationFormat* f = format_for(unit.type, count, formats);
    out += f ? replaced_all(f->format, unit.placeholder, std::to_string(count)) : std::to_string(count);
    out += ' ';
  }
  return std::string(trimmed(out));
}

std::string DurationItem::fmt_debug() const {
  return quelto::common::DebugTuple("DurationItem")
      .field(std::to_string(duration_.seconds))
      .field(std::to_string(duration_.nanoseconds))
      .finish();
}

ItemRef DurationItem::apply_unary(bool) const { return std::make_shared<DurationItem>(duration_); }

bool DurationItem::equals_value(const RawValue& other) const {
  const auto* duration = std::get_if<SignedDuration>(&other);
  return duration && *duration == duration_;
}

TokenValue DurationItem::to_token_value() const { return TokenValue::Duration{duration_}; }

double DurationItem::operand_value(const CalcItem&) const {
  const uint64_t s = magnitude(duration_.whole_seconds());
  // The first unit that fits decides and the remainder is dropped, so 5'400 seconds count as 1.
  // Weeks are not in the list: ten days count as 10.
  for (const uint64_t unit : {uint64_t{31'536'000}, uint64_t{2'592'000}, uint64_t{86'400}, uint64_t{3'600}, uint64_t{60}})
    if (s >= unit) return static_cast<double>(s / unit);
  return static_cast<double>(s);
}

// A null result covers a partner of another kind, an operation other than add or subtract, and
// overflow; the evaluator reports it as "Unknown calculation".
ItemRef DurationItem::apply_binary(const CalcEngine&, bool, const CalcItem& other, Operation operation) const {
  const auto* partner = item_cast<DurationItem>(other);
  if (!partner) return nullptr;
  std::optional<SignedDuration> result;
  if (operation == Operation::Add) result = add_durations(duration_, partner->duration_);
  if (operation == Operation::Subtract) result = subtract_durations(duration_, partner->duration_);
  if (!result) return nullptr;
  return std::make_shared<DurationItem>(*result);
}

std::string DurationItem::to_display_text(const CalcEngine& engine, const CalcSession& session) const {
  const auto* formats = formats_of(engine, session.language);
  if (!formats) return {};
  return duration_phrase(magnitude(duration_.whole_seconds()), *formats);
}

}  // namespace tallivore
