// The body of `do_calc`: runs the page's query through the calculator after
// feeding the engine the locale's number marks, the local zone and the
// stored currency rates, and answers the calculator card's texts: for each
// line with a result, the result (money as its money record, anything else
// as the line's output text) and the text of its second token, the value
// searched for.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "src/commands/command_bodies.h"
#include "src/platform/number_marks.h"

namespace quelto::commands {

// Where the machine's settings come from.
struct CalcHost {
  std::function<std::expected<platform::NumberMarks, std::string>()> read_marks;
  const common::Clock* clock;  // its local zone name at `now` is the zone
};

// The locale and the system clock of this machine.
CalcHost system_calc_host();

BodyResult<std::vector<std::string>> do_calc(const std::string& query_str, app::AppState& state,
                                             const CalcHost& host);

// Puts `do_calc` with the machine's host into the table.
void register_calc_command(CommandBodies& bodies);

}  // namespace quelto::commands
