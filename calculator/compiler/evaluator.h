// The evaluator: reduces a parsed line to one node, as a rule an item. It
// knows no arithmetic itself: it maps the operator to an operation and asks
// the left item to combine with the right one; each item kind decides which
// partners and operations it takes.
#pragma once

#include <expected>
#include <string>

#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

std::expected<AstNodeRef, std::string> evaluate_ast(const CalcEngine& engine, const AstNodeRef& node);

}  // namespace tallivore
