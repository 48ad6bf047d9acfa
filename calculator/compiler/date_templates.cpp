/*
 * Turns a calendar date, with or without a time of day, into text by filling a template from the
 * engine's configuration. Both public functions first pick a language that has date templates,
 * then choose a pattern by whether the date falls in the current year, and look up the month's
 * names in that same language. With no templates they return an empty string; when just the
 * pattern or the month names are missing, they build numeric text ending in the zone offset.
 */
#include "calculator/compiler/date_templates.h"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "calculator/formatter/placeholders.h"
#include "calculator/tallivore.h"
#include "calculator/text_case.h"

namespace tallivore {
namespace {

struct MonthNames {
  std::string long_name;
  std::string short_name;
};

struct Templates {
  // Points into the engine's format map, so it must not outlive that map's entry; null means that
  // neither language had templates.
  const std::map<std::string, std::string>* date = nullptr;
  std::string language;  // the language whose templates were found
};

// A language whose date map is empty counts as missing, so English takes over. The matching code
// is returned with the map because the month names must come from the template's language, which
// may not be the one asked for.
Templates templates_of(const CalcEngine& engine, const std::string& language) {
  for (const std::string& code : {language, std::string("en")}) {
    const auto found = engine.format.find(code);
    if (found != engine.format.end() && !found->second.date.empty()) return {&found->second.date, code};
  }
  return {};
}

const std::string* template_named(const Templates& templates, const char* name) {
  const auto found = templates.date->find(name);
  return found == templates.date->end() ? nullptr : &found->second;
}

std::string first_upper(const std::string& name) {
  if (name.empty()) return name;
  const auto lead = static_cast<unsigned char>(name[0]);
  // The lead byte gives the length of the first UTF-8 character, so a letter starting with 0xC5 is
  // passed to to_upper as two bytes, not split. The min below covers a name that ends inside its
  // first character, where substr would throw.
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return to_upper(std::string_view(name).substr(0, length)) + name.substr(std::min(length, name.size()));
}

// Names by the month's place in the language's list, not by the entries'
// own month numbers.
std::optional<MonthNames> month_names(const CalcEngine& engine, const std::string& language, unsigned month) {
  const auto found = engine.month_regex.find(language);
  if (found == engine.month_regex.end() || month == 0 || month > found->second.size()) return std::nullopt;
  const MonthPattern& entry = found->second[month - 1];
  return MonthNames{first_upper(entry.long_name), first_upper(entry.short_name)};
}

int current_year(const CalcEngine& engine) {
  const auto today = std::chrono::floor<std::chrono::days>(engine.clock->now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

std::string offset_text(int32_t minutes) {
  const char sign = minutes < 0 ? '-' : '+';
  // Widened before negation, since the lowest int32_t has no positive counterpart. An offset of
  // -90 gives "-01:30".
  const int64_t magnitude = minutes < 0 ? -int64_t{minutes} : minutes;
  return fmt::format("{}{:02}:{:02}", sign, magnitude / 60, magnitude % 60);
}

// Picks three, six or nine digits, the fewest that lose nothing: 250'000'000 gives ".250" and
// 1'500 gives ".000001500". The remainder comes first because a leap second is held as a billion
// or more nanoseconds.
std::string fraction_text(uint32_t nanoseconds) {
  nanoseconds %= 1'000'000'000;
  if (nanoseconds == 0) return {};
  if (nanoseconds % 1'000'000 == 0) return fmt::format(".{:03}", nanoseconds / 1'000'000);
  if (nanoseconds % 1'000 == 0) return fmt::format(".{:06}", nanoseconds / 1'000);
  return fmt::format(".{:09}", nanoseconds);
}

// The braces are part of each key, so replacing "{day}" leaves "{day_pad}" intact.
void fill_date(std::string& text, const CalendarDate& date, const MonthNames& names, const TimeOffset& zone) {
  const auto day = static_cast<unsigned>(date.day());
  const auto month = static_cast<unsigned>(date.month());
  replace_all(text, "{day}", std::to_string(day));
  replace_all(text, "{month}", std::to_string(month));
  replace_all(text, "{day_pad}", fmt::format("{:02}", day));
  replace_all(text, "{month_pad}", fmt::format("{:02}", month));
  replace_all(text, "{month_long}", names.long_name);
  replace_all(text, "{month_short}", names.short_name);
  replace_all(text, "{year}", std::to_string(static_cast<int>(date.year())));
  replace_all(text, "{timezone}", zone.name);
}

}  // namespace

std::string date_display_text(const CalcEngine& engine, const std::string& language, const CalendarDate& date,
                              const TimeOffset& zone) {
  const Templates templates = templates_of(engine, language);
  if (!templates.date) return {};
  const bool this_year = static_cast<int>(date.year()) == current_year(engine);
  const std::string* pattern = template_named(templates, this_year ? "current_year" : "full_date");
  const auto names = month_names(engine, templates.language, static_cast<unsigned>(date.month()));
  if (!pattern || !names) return format_iso_date(date) + offset_text(zone.offset);
  std::string text = *pattern;
  fill_date(text, date, *names, zone);
  return text;
}

std::string date_time_display_text(const CalcEngine& engine, const std::string& language,
                                   const CalendarDateTime& local, const TimeOffset& zone) {
  const Templates templates = templates_of(engine, language);
  if (!templates.date) return {};
  const bool this_year = static_cast<int>(local.date.year()) == current_year(engine);
  const std::string* pattern = template_named(templates, this_year ? "current_year_with_time" : "full_date_time");
  const auto names = month_names(engine, templates.language, static_cast<unsigned>(local.date.month()));
  if (!pattern || !names) {
    return format_iso_date(local.date) + " " + format_time_of_day(local) + fraction_text(local.nanoseconds) + " " +
           offset_text(zone.offset);
  }
  // 86'399 seconds with 1'200'000'000 nanoseconds is a leap second and fills as 23:59:60; the
  // extra second is added after the split, so it does not carry into the minute.
  const uint32_t leap = local.nanoseconds >= 1'000'000'000 ? 1 : 0;
  const uint32_t hour = local.seconds / 3600;
  const uint32_t minute = local.seconds / 60 % 60;
  const uint32_t second = local.seconds % 60 + leap;
  std::string text = *pattern;
  replace_all(text, "{second_pad}", fmt::format("{:02}", second));
  replace_all(text, "{minute_pad}", fmt::format("{:02}", minute));
  replace_all(text, "{hour_pad}", fmt::format("{:02}", hour));
  replace_all(text, "{second}", std::to_string(second));
  replace_all(text, "{minute}", std::to_string(minute));
  replace_all(text, "{hour}", std::to_string(hour));
  fill_date(text, local.date, *names, zone);
  return text;
}

}  // namespace tallivore
