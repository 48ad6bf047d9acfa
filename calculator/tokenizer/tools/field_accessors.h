// How rule functions read the tokens their pattern matched: by slot name
// and in the kind they need. Each accessor takes a token of its kind or a
// variable whose value is a single item of that kind, and gives nothing for
// an absent name, another kind or a variable holding anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calculator/calendar.h"
#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

struct InstantWithZone {
  CalendarDateTime instant;  // UTC
  TimeOffset zone;
};

struct DateWithZone {
  CalendarDate date;
  TimeOffset zone;
};

struct MoneyAmount {
  double amount = 0;
  CurrencyRef currency;
};

struct UnitValue {
  double value = 0;
  DynamicTypeRef unit;
};

struct ZoneName {
  std::string name;
  int32_t offset = 0;  // minutes east of UTC
};

std::optional<double> field_number(const std::string& name, const RuleFields& fields);
std::optional<double> field_percent(const std::string& name, const RuleFields& fields);
std::optional<MoneyAmount> field_money_currency(const std::string& name, const RuleFields& fields);
// A currency word or code ("EUR", "euro") or the currency of an amount.
CurrencyRef field_currency(const CalcEngine& engine, const std::string& name, const RuleFields& fields);
std::optional<std::string> field_text(const std::string& name, const RuleFields& fields);
std::optional<InstantWithZone> field_time(const std::string& name, const RuleFields& fields);
std::optional<DateWithZone> field_date(const std::string& name, const RuleFields& fields);
std::optional<InstantWithZone> field_date_time(const std::string& name, const RuleFields& fields);
std::optional<SignedDuration> field_duration(const std::string& name, const RuleFields& fields);
std::optional<UnitValue> field_dynamic_type(const std::string& name, const RuleFields& fields);
std::optional<ZoneName> field_timezone(const std::string& name, const RuleFields& fields);
// A number truncated into 0 to 4294967295, or a month's number.
std::optional<uint32_t> field_unsigned(const std::string& name, const RuleFields& fields);
// A time, or a number read as a whole hour of the engine's zone today
// (15 with the zone at +60 minutes is 14:00 UTC). Hours past 23 give
// nothing.
std::optional<InstantWithZone> field_time_or_hours(const CalcEngine& engine, const std::string& name,
                                                   const RuleFields& fields);

}  // namespace tallivore
