// An engine with the few tables item tests need, filled by hand, and a
// session in "en".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/clock.h"

namespace tallivore::testing {

// The record's own separators are fixed at "," and ".", yet the number tests expect 1234.5 euro to
// print as "1.234,50 €", so the printed marks come from the engine. The braces fill CurrencyInfo
// in declaration order; swapping left and space still compiles and changes the layout.
inline CurrencyRef make_currency(std::string code, std::string symbol, bool left, bool space, uint8_t digits) {
  return std::make_shared<CurrencyInfo>(CurrencyInfo{std::move(code), std::move(symbol), ",", ".", left, space, digits});
}

// The parse patterns keep their default, so tests reach a unit by group and index, not by text.
// The up code turns an amount into the unit one index higher, the down code into the one below:
// for cm, 25 becomes 2.5 dm or 250 mm.
inline DynamicTypeRef make_unit(std::string group, size_t index, std::vector<std::string> names, std::string format,
                                std::string up, std::string down) {
  auto unit = std::make_shared<DynamicType>();
  unit->group_name = std::move(group);
  unit->index = index;
  unit->names = std::move(names);
  unit->format = std::move(format);
  unit->upgrade_code = std::move(up);
  unit->downgrade_code = std::move(down);
  return unit;
}

// Has no tie to gtest, so a test class inherits it next to ::testing::Test. The engine points at
// the clock member, so a copy of the fixture would still refer to the old object's clock.
class ItemFixture {
 public:
  // The clock is set to midnight UTC on 15 June 2024, so results that depend on the current year
  // do not change between runs. The currencies are made before the rates because the rate map uses
  // them as keys.
  ItemFixture() : engine(JsonConstant{}), clock(std::chrono::sys_days(std::chrono::year{2024} / 6 / 15)) {
    engine.clock = &clock;
    session.load_text("");
    session.choose_language("en");
    usd = make_currency("USD", "$", true, false, 2);
    eur = make_currency("EUR", "€", false, true, 2);
    gbp = make_currency("GBP", "£", true, true, 2);  // no rate
    // Rates are relative to one common base: 10 USD become 10 / 1.0 * 0.5 = 5 EUR, which is why 10
    // EUR plus 10 USD gives 15 EUR in the number tests.
    engine.currency_rate[usd] = 1.0;
    engine.currency_rate[eur] = 0.5;
    add_units();
    add_formats();
  }

  // Uses at() on both levels, so a group or index that was not added throws instead of creating an
  // empty entry.
  DynamicTypeRef unit(const std::string& group, size_t index) const { return engine.types.at(group).at(index); }

  CalcEngine engine;
  quelto::common::FixedClock clock;
  CalcSession session;
  CurrencyRef usd, eur, gbp;

 private:
  void add_group(const std::string& group, std::vector<DynamicTypeRef> units) {
    // The key is the unit's own index, not its place in the list, so of two units with one index
    // the later remains.
    for (auto& u : units) engine.types[group][u->index] = u;
  }

  void add_units() {
    // Indexes run without gaps, so a conversion can go one step at a time: 2 km is 20 hm, 200 dam,
    // then 2000 m. The lowest unit has nothing below it, and its down code returns the value
    // unchanged.
    add_group("metric-length", {
                                   make_unit("metric-length", 1, {"mm", "millimeter"}, "{value} Millimeter", "{value} / 10", "{value}"),
                                   make_unit("metric-length", 2, {"cm", "centimeter"}, "{value} Centimeter", "{value} / 10", "{value} * 10"),
                                   make_unit("metric-length", 3, {"dm"}, "{value} Decimeter", "{value} / 10", "{value} * 10"),
                                   make_unit("metric-length", 4, {"m", "meter"}, "{value} Meter", "{value} / 10", "{value} * 10"),
                                   make_unit("metric-length", 5, {"dam"}, "{value} Decameter", "{value} / 10", "{value} * 10"),
                                   make_unit("metric-length", 6, {"hm"}, "{value} Hectometer", "{value} / 10", "{value} * 10"),
                                   make_unit("metric-length", 7, {"km", "kilometer"}, "{value} Kilometer", "{value} / 10", "{value} * 10"),
                               });
    add_group("imperial-length", {
                                     make_unit("imperial-length", 1, {"in", "inch"}, "{value} Inch", "{value} / 12", "{value}"),
                                     make_unit("imperial-length", 2, {"ft", "foot"}, "{value} Foot", "{value} / 3", "{value} * 12"),
                                 });
    add_group("memory", {
                            make_unit("memory", 1, {"byte"}, "{value} Byte", "{value} / 1024", "{value}"),
                            make_unit("memory", 2, {"kb"}, "{value}KB", "{value} / 1024", "{value} * 1024"),
                        });
    add_group("weight", {make_unit("weight", 1, {"g", "gram"}, "{value} Gram", "{value} / 1000", "{value}")});
    // The bridge joins inch and millimeter, the lowest unit of each group, so a foot goes down
    // first: 1 ft is 12 in, and 12 * 25.4 is 304.8 mm. Memory and weight have no bridge.
    engine.type_conversion.push_back(
        TypeConversion{"imperial-length", 1, "metric-length", 1, "{value} * 25.4", "{value} / 25.4"});
  }

  void add_formats() {
    JsonFormat en;
    en.date = {{"current_year", "{day} {month_long}"},
               {"full_date", "{day} {month_short} {year}"},
               {"current_year_with_time", "{day} {month_long} {hour_pad}:{minute_pad}:{second_pad} {timezone}"},
               {"full_date_time", "{day} {month_short} {year} {hour_pad}:{minute_pad}:{second_pad} {timezone}"}};
    using D = DurationType;
    // "1" marks the singular text and "n" the general one. The hour pair lists "n" first, unlike
    // the others, so a lookup that took "n" for any count and stopped there would print "1 hours".
    en.duration = {{"1", "{year} year", D::Year},     {"n", "{year} years", D::Year},
                   {"1", "{month} month", D::Month},  {"n", "{month} months", D::Month},
                   {"1", "{week} week", D::Week},     {"n", "{week} weeks", D::Week},
                   {"1", "{day} day", D::Day},        {"n", "{day} days", D::Day},
                   {"n", "{hour} hours", D::Hour},    {"1", "{hour} hour", D::Hour},
                   {"1", "{minute} minute", D::Minute}, {"n", "{minute} minutes", D::Minute},
                   {"1", "{second} second", D::Second}, {"n", "{second} seconds", D::Second}};
    engine.format["en"] = en;
    // Turkish is kept sparse: one date format without seconds or zone, and "n" texts for hours and
    // minutes alone.
    JsonFormat tr;
    tr.date = {{"full_date_time", "{day} {month_long} {year} {hour_pad}:{minute_pad}"}};
    tr.duration = {{"n", "{hour} saat", D::Hour}, {"n", "{minute} dakika", D::Minute}};
    engine.format["tr"] = tr;
    static const char* kLong[] = {"january", "february", "march",     "april",   "may",      "june",
                                  "july",    "august",   "september", "october", "november", "december"};
    static const char* kShort[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (uint8_t m = 0; m < 12; ++m) {
      // Position m holds month m + 1, so the vector must be filled from January on. The cast is
      // needed because m + 1 is an int, which braces do not narrow.
      engine.month_regex["en"].push_back(
          MonthPattern{*Regex::compile(kLong[m]), kShort[m], kLong[m], static_cast<uint8_t>(m + 1)});
    }
    static const char* kTrLong[] = {"ocak", "şubat", "mart", "nisan", "mayıs", "haziran",
                                    "temmuz", "ağustos", "eylül", "ekim", "kasım", "aralık"};
    for (uint8_t m = 0; m < 12; ++m) {
      // The long name also serves as the short one, so short and long month fields print alike in
      // Turkish.
      engine.month_regex["tr"].push_back(
          MonthPattern{*Regex::compile(kTrLong[m]), kTrLong[m], kTrLong[m], static_cast<uint8_t>(m + 1)});
    }
  }
};

}  // namespace tallivore::testing
