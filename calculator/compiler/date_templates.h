// How dates and date-times print: the date templates of the session's
// language ("{day} {month_long}") filled with the date's fields, month
// names and zone name; a fixed ISO-like text where a template or a month
// name is missing.
#pragma once

#include <string>

#include "calculator/calendar.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

// `date` as shown in `zone`.
std::string date_display_text(const CalcEngine& engine, const std::string& language, const CalendarDate& date,
                              const TimeOffset& zone);

// `local`, the date-time already shifted into `zone`.
std::string date_time_display_text(const CalcEngine& engine, const std::string& language,
                                   const CalendarDateTime& local, const TimeOffset& zone);

}  // namespace tallivore
