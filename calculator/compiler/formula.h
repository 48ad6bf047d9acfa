// Unit conversion formulas ("{value} * 25.4") with the value filled in.
// They are calculator expressions, but configuration text: numbers in them
// are always written with a point as decimal mark and no grouping, whatever
// marks the user's locale gives the engine, so they are read that way.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tallivore {

class CalcEngine;

// The value of the formula, or the parser's or evaluator's error text, or
// "Number not found" when it does not reduce to an item.
std::expected<double, std::string> evaluate_formula(const CalcEngine& engine, std::string_view text);

// "{value}" in `formula` replaced by `value` in the form the formula reader
// reads back exactly (2.5, 0.001, 1000).
std::string fill_formula(std::string_view formula, double value);

}  // namespace tallivore
