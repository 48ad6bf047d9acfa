// The float arithmetic the numeric items share: one operation on two plain
// values, where a quotient that is not finite (a division by zero) is 0.
#pragma once

#include <cmath>

#include "calculator/item.h"

namespace tallivore {

inline double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

inline double apply_operation(Operation operation, double left, double right) {
  switch (operation) {
    case Operation::Add:
      return left + right;
    case Operation::Subtract:
      return left - right;
    case Operation::Multiply:
      return left * right;
    case Operation::Divide:
      return finite_or_zero(left / right);
  }
  return 0;
}

// `own` op `partner` when the item is the left operand, else the other way.
inline double apply_ordered(Operation operation, bool on_left, double own, double partner) {
  return on_left ? apply_operation(operation, own, partner) : apply_operation(operation, partner, own);
}

// Machine epsilon: items that compare with a token's number allow this much.
inline constexpr double kItemEpsilon = 2.220446049250313e-16;

inline bool within_epsilon(double a, double b) { return std::fabs(a - b) < kItemEpsilon; }

}  // namespace tallivore
