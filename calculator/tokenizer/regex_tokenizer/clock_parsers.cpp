// The time-zone and clock-time parsers.
#include <algorithm>
#include <string>

#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/timezone_captures.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"
#include "calculator/tokenizer/tools/clock_now.h"
#include "calculator/tokenizer/tools/number_text.h"

namespace tallivore {

// Zone names are matched in capitals, so "est" is read as EST; texts are
// those of the upper-cased copy, positions those of the line.
void timezone_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  const CaseCopy upper = CaseCopy::upper(tokenizer.line);
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(upper.text())) {
      auto zone = parse_timezone_captures(engine, match);
      if (!zone) continue;  // also the empty matches the pattern allows
      const RegexGroup found = match.whole();
      const RegexGroup whole = in_original(upper, tokenizer.line, found);
      if (!tokenizer.add_token(whole.start, whole.end, TokenValue::Timezone{std::move(zone->name), zone->offset},
                               std::string(found.text)))
        continue;
      const auto name = match.named("timezone");
      tokenizer.spans.add_span(name ? std::optional(in_original(upper, tokenizer.line, *name)) : std::nullopt,
                               SpanKind::Currency);
    }
  }
}

// A clock time is taken as the wall clock of the engine's zone on today's
// UTC date and stored as the UTC instant. "pm" adds twelve hours below noon;
// "am" changes nothing, so 12 am reads as 12:00.
void time_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const auto hour_group = match.named("hour");
      if (!hour_group) continue;
      auto hour = read_unsigned(hour_group->text);
      const auto minute_group = match.named("minute");
      const auto second_group = match.named("second");
      const auto meridiem = match.named("meridiem");
      const auto minute = minute_group ? read_unsigned(minute_group->text) : std::optional<uint64_t>(0);
      const auto second = second_group ? read_unsigned(second_group->text) : std::optional<uint64_t>(0);
      if (!hour || !minute || !second) continue;
      if (meridiem && to_lower(meridiem->text) == "pm" && *hour < 12) *hour += 12;
      if (*hour > 23 || *minute > 59 || *second > 59) continue;
      const auto seconds = static_cast<uint32_t>(*hour * 3600 + *minute * 60 + *second);

      const RegexGroup whole = match.whole();
      size_t end = whole.end;
      if (minute_group || second_group || meridiem) {
        end = 0;
        for (const auto& part : {minute_group, second_group, meridiem})
          if (part) end = std::max(end, part->end);
      }
      const TokenValue value = TokenValue::Time{wall_clock_today(engine, seconds), current_zone(engine)};
      if (!tokenizer.add_token(whole.start, end, value, std::string(whole.text))) continue;
      tokenizer.spans.add_span(whole, SpanKind::Clock);
    }
  }
}

}  // namespace tallivore
