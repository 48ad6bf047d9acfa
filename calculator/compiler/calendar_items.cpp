/*
 * Implements how times, dates and date-times compare, combine with durations and print. Arithmetic
 * reads the other operand's type, moves the stored value through the shared helpers and wraps the
 * result in a new item with the same zone; the items themselves are not changed. The helpers
 * answer nothing when a step overflows or leaves the supported years, and the items turn that into
 * a null result. Times and date-times move by seconds on the UTC reading, while dates walk in
 * years, months and days. The zone offset enters only when a clock value is displayed.
 */
#include "calculator/compiler/calendar_items.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "calculator/compiler/date_templates.h"
#include "calculator/compiler/duration_item.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

using quelto::common::DebugTuple;

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSecondsPerYear = 31'536'000;
constexpr int64_t kSecondsPerMonth = 2'592'000;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;
// The years a calendar date can hold.
constexpr int kMinYear = -32'767;
constexpr int kMaxYear = 32'767;
// Day numbers (since 1970-01-01) of the first and last day of those years.
const int64_t kMinDay = std::chrono::sys_days(std::chrono::year{kMinYear} / 1 / 1).time_since_epoch().count();
const int64_t kMaxDay = std::chrono::sys_days(std::chrono::year{kMaxYear} / 12 / 31).time_since_epoch().count();

// The text is the UTC reading without its nanoseconds, so values that differ only there look alike
// in debug output.
std::string debug_instant(const CalendarDateTime& at) {
  return format_iso_date(at.date) + "T" + format_time_of_day(at);
}

std::string debug_zone(const TimeOffset& zone) {
  return quelto::common::debug_quote(zone.name) + " " + std::to_string(zone.offset);
}

// Cuts the day back to the month's last one, so 31 January moved to February gives 28 or 29. An
// unclamped day would spill into March once converted to a day number.
CalendarDate clamped_day(std::chrono::year year, std::chrono::month month, std::chrono::day day) {
  const std::chrono::year_month_day_last last(year, std::chrono::month_day_last(month));
  return CalendarDate(year, month, std::min(day, last.day()));
}

std::optional<CalendarDate> add_days(const CalendarDate& date, int64_t days) {
  const int64_t day = std::chrono::sys_days(date).time_since_epoch().count();
  // Compares with the room left on each side instead of adding first, so even an extreme day count
  // can't overflow before it is rejected.
  if (days > kMaxDay - day || days < kMinDay - day) return std::nullopt;
  return CalendarDate(std::chrono::sys_days(std::chrono::days(day + days)));
}

// Whole days ahead (or back) with the hour, minute and second of the rest.
std::optional<CalendarDateTime> moved_seconds(const CalendarDateTime& at, int64_t seconds) {
  int64_t total = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(at.seconds), seconds, &total)) return std::nullopt;
  int64_t days = total / kSecondsPerDay;
  int64_t rest = total % kSecondsPerDay;
  // Division truncates toward zero, so a move back past midnight leaves a negative rest. From
  // 00:00:10, -20 seconds gives 0 days and -10; borrowing a day makes that -1 day and 86,390
  // seconds, or 23:59:50 the day before.
  if (rest < 0) {
    rest += kSecondsPerDay;
    days -= 1;
  }
  const auto date = add_days(at.date, days);
  if (!date) return std::nullopt;
  return CalendarDateTime{*date, static_cast<uint32_t>(rest), at.nanoseconds};
}

}  // namespace

std::optional<CalendarDateTime> moved(const CalendarDateTime& at, const SignedDuration& by, bool forward) {
  SignedDuration step = by;
  if (!forward) {
    // The sign can't simply be flipped on the seconds, because the nanoseconds must stay
    // non-negative: minus 1.5 seconds is -2 seconds and 500,000,000 nanoseconds.
    const auto negated = subtract_durations(SignedDuration{}, by);
    if (!negated) return std::nullopt;
    step = *negated;
  }
  // A leap second's extra nanoseconds fold into the next second.
  const uint64_t nanos = uint64_t{at.nanoseconds} + step.nanoseconds;
  int64_t seconds = step.seconds;
  // The carry is at most 2. A reading with 1,500,000,000 nanoseconds moved by 0.7 seconds totals
  // 2,200,000,000: two seconds carry over and 200,000,000 nanoseconds remain.
  if (__builtin_add_overflow(seconds, static_cast<int64_t>(nanos / kNanosPerSecond), &seconds)) return std::nullopt;
  // The sub-second part goes in as zero because its carry is already in the seconds; the remainder
  // is put back afterwards.
  auto result = moved_seconds(CalendarDateTime{at.date, at.seconds, 0}, seconds);
  if (result) result->nanoseconds = static_cast<uint32_t>(nanos % kNanosPerSecond);
  return result;
}

// Takes the largest units first and clamps the day after each. From 2023-01-31, 34,214,400 seconds
// is one year (2024-01-31), one month (2024-02-29) and one day, giving 2024-03-01. A remainder
// shorter than a day is dropped.
std::optional<CalendarDate> moved_by_calendar_steps(const CalendarDate& date, int64_t seconds) {
  const bool forward = seconds >= 0;
  // The steps take the magnitude; a negative span walks them backwards.
  uint64_t rest = forward ? static_cast<uint64_t>(seconds) : uint64_t{0} - static_cast<uint64_t>(seconds);
  CalendarDate result = date;
  const uint64_t years = rest / kSecondsPerYear;
  if (years > 0) {
    const int64_t year = static_cast<int>(result.year());
    // A step longer than the whole span of years can't land inside it from any start, so it is
    // refused before the signed arithmetic.
    if (years > static_cast<uint64_t>(kMaxYear - kMinYear)) return std::nullopt;
    const int64_t target = forward ? year + static_cast<int64_t>(years) : year - static_cast<int64_t>(years);
    if (target < kMinYear || target > kMaxYear) return std::nullopt;
    result = clamped_day(std::chrono::year{static_cast<int>(target)}, result.month(), result.day());
    rest -= years * kSecondsPerYear;
  }
  const uint64_t months = rest / kSecondsPerMonth;
  if (months > 0) {
    // Less than 365 days remain here, so there are at most 12 months and the narrowing to int
    // loses nothing.
    const auto shifted_month = std::chrono::year_month(result.year(), result.month()) +
                               std::chrono::months(forward ? static_cast<int>(months) : -static_cast<int>(months));
    if (static_cast<int>(shifted_month.year()) < kMinYear || static_cast<int>(shifted_month.year()) > kMaxYear)
      return std::nullopt;
    result = clamped_day(shifted_month.year(), shifted_month.month(), result.day());
    rest -= months * kSecondsPerMonth;
  }
  const auto days = static_cast<int64_t>(rest / kSecondsPerDay);
  return add_days(result, forward ? days : -days);
}

// --- TimeItem

std::string TimeItem::fmt_debug() const {
  return DebugTuple("TimeItem").field(debug_instant(instant_)).field(debug_zone(zone_)).finish();
}

// A sign has no effect on a clock reading; either one yields an equal copy.
ItemRef TimeItem::apply_unary(bool) const { return std::make_shared<TimeItem>(instant_, zone_); }

bool TimeItem::equals_value(const RawValue& other) const {
  const auto* instant = std::get_if<InstantInZone>(&other);
  // Compares the full UTC reading, date and nanoseconds included, and ignores the zone. Date-times
  // test the same raw alternative in the same way.
  return instant && instant->instant == instant_;
}

TokenValue TimeItem::to_token_value() const { return TokenValue::Time{instant_, zone_}; }

double TimeItem::operand_value(const CalcItem&) const { return raw_number(); }

// The remainder drops the extra billion of a leap second, so 1,500,000,000 counts as 500,000,000.
double TimeItem::raw_number() const { return static_cast<double>(instant_.nanoseconds % kNanosPerSecond); }

ItemRef TimeItem::apply_binary(const CalcEngine&, bool on_left, const CalcItem& other, Operation operation) const {
  int64_t shift = 0;
  bool backwards = false;
  if (const auto* time = item_cast<TimeItem>(other)) {
    // With two times, only the left one answers; it moves by the other's UTC seconds since
    // midnight.
    if (!on_left) return nullptr;
    shift = time->instant_.seconds % kSecondsPerDay;
  } else if (const auto* duration = item_cast<DurationItem>(other)) {
    const int64_t whole = duration->duration().whole_seconds();
    // Negating in unsigned arithmetic keeps the smallest 64-bit value from overflowing. A span of
    // 90,000 seconds then leaves a shift of 3,600.
    const uint64_t magnitude = whole < 0 ? uint64_t{0} - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    shift = static_cast<int64_t>(magnitude % kSecondsPerDay);  // whole days are dropped
    backwards = whole < 0;
  } else {
    return nullptr;
  }
  if (!backwards) {
    if (operation == Operation::Subtract) {
      backwards = true;
    } else if (operation != Operation::Add) {
      return nullptr;
    }
  }
  // Crossing midnight changes the stored date as well: 23:00 plus two hours is 01:00 on the next
  // day.
  const auto result = moved_seconds(instant_, backwards ? -shift : shift);
  if (!result) return nullptr;
  return std::make_shared<TimeItem>(*result, zone_);
}

std::string TimeItem::to_display_text(const CalcEngine&, const CalcSession&) const {
  // The offset counts minutes, so 120 turns 23:30 UTC into 01:30. If the shift would leave the
  // supported years, the UTC reading is shown instead, still with the zone's name.
  const auto local = moved_seconds(instant_, int64_t{zone_.offset} * 60);
  return format_time_of_day(local.value_or(instant_)) + " " + zone_.name;
}

// --- DateItem

std::string DateItem::fmt_debug() const {
  return DebugTuple("DateItem").field(format_iso_date(date_)).field(debug_zone(zone_)).finish();
}

ItemRef DateItem::apply_unary(bool) const { return std::make_shared<DateItem>(date_, zone_); }

bool DateItem::equals_value(const RawValue& other) const {
  const auto* date = std::get_if<DateInZone>(&other);
  return date && date->date == date_;
}

TokenValue DateItem::to_token_value() const { return TokenValue::Date{date_, zone_}; }

// Works in whole seconds, with the fraction cut toward zero, so a duration shorter than a day
// leaves the date unchanged.
ItemRef DateItem::apply_binary(const CalcEngine&, bool, const CalcItem& other, Operation operation) const {
  const auto* duration = item_cast<DurationItem>(other);
  if (!duration || (operation != Operation::Add && operation != Operation::Subtract)) return nullptr;
  int64_t seconds = duration->duration().whole_seconds();
  if (operation == Operation::Subtract) {
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow.
    if (seconds == INT64_MIN) return nullptr;
    seconds = -seconds;
  }
  const auto result = moved_by_calendar_steps(date_, seconds);
  if (!result) return nullptr;
  return std::make_shared<DateItem>(*result, zone_);
}

std::string DateItem::to_display_text(const CalcEngine& engine, const CalcSession& session) const {
  return date_display_text(engine, session.language, date_, zone_);
}

// --- DateTimeItem

std::string DateTimeItem::fmt_debug() const {
  return DebugTuple("DateTimeItem").field(debug_instant(instant_)).field(debug_zone(zone_)).finish();
}

ItemRef DateTimeItem::apply_unary(bool) const { return std::make_shared<DateTimeItem>(instant_, zone_); }

bool DateTimeItem::equals_value(const RawValue& other) const {
  const auto* instant = std::get_if<InstantInZone>(&other);
  return instant && instant->instant == instant_;
}

TokenValue DateTimeItem::to_token_value() const { return TokenValue::DateTime{instant_, zone_}; }

// Moves by the exact span, fraction included, unlike a plain date. Adding 2,592,000 seconds to 31
// January 2023 gives 2 March, where a date item stops at 28 February.
ItemRef DateTimeItem::apply_binary(const CalcEngine&, bool, const CalcItem& other, Operation operation) const {
  const auto* duration = item_cast<DurationItem>(other);
  if (!duration || (operation != Operation::Add && operation != Operation::Subtract)) return nullptr;
  const auto result = moved(instant_, duration->duration(), operation == Operation::Add);
  if (!result) return nullptr;
  return std::make_shared<DateTimeItem>(*result, zone_);
}

std::string DateTimeItem::to_display_text(const CalcEngine& engine, const CalcSession& session) const {
  // Shifting before the template is filled lets the date follow the zone: 22:30 UTC on 31 December
  // at offset 120 shows as 00:30 on 1 January. Out of range, the UTC reading is used.
  const auto local = moved_seconds(instant_, int64_t{zone_.offset} * 60);
  return date_time_display_text(engine, session.language, local.value_or(instant_), zone_);
}

}  // namespace tallivore
