// Times, dates and date-times, each tied to a zone offset. Clock values are
// held in UTC and shifted into their zone when they print. They move by
// durations (a time also by another time's clock reading) and print through
// the date templates of the session's language.
#pragma once

#include <optional>

#include "calculator/item.h"

namespace tallivore {

class TimeItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kTime;

  TimeItem(CalendarDateTime instant, TimeOffset zone) : instant_(instant), zone_(std::move(zone)) {}

  const CalendarDateTime& instant() const { return instant_; }
  const TimeOffset& zone() const { return zone_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  // The sub-second part of the clock reading, in nanoseconds.
  double operand_value(const CalcItem& other) const override;
  double raw_number() const override;
  std::string_view type_tag() const override { return "TIME"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  CalendarDateTime instant_;  // UTC; the time of day is what counts
  TimeOffset zone_;
};

class DateItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kDate;

  DateItem(CalendarDate date, TimeOffset zone) : date_(date), zone_(std::move(zone)) {}

  const CalendarDate& date() const { return date_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  double operand_value(const CalcItem&) const override { return 0; }
  double raw_number() const override { return 0; }
  std::string_view type_tag() const override { return "DATE"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  // Moves by a duration in calendar steps: years of 365 days, then months of
  // 30 days, then days.
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  CalendarDate date_;  // as shown, not shifted
  TimeOffset zone_;
};

class DateTimeItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kDateTime;

  DateTimeItem(CalendarDateTime instant, TimeOffset zone) : instant_(instant), zone_(std::move(zone)) {}

  const CalendarDateTime& instant() const { return instant_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  double operand_value(const CalcItem&) const override { return 0; }
  double raw_number() const override { return 0; }
  std::string_view type_tag() const override { return "DATE_TIME"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  CalendarDateTime instant_;  // UTC
  TimeOffset zone_;
};

// The clock reading moved by `seconds` and `nanoseconds` (added, or taken
// away when `forward` is false); none when the result leaves the years the
// calendar can show.
std::optional<CalendarDateTime> moved(const CalendarDateTime& at, const SignedDuration& by, bool forward);

// The date moved by whole calendar steps (years of 365 days, months of 30
// days, then days) for `seconds` of duration; none out of range.
std::optional<CalendarDate> moved_by_calendar_steps(const CalendarDate& date, int64_t seconds);

}  // namespace tallivore
