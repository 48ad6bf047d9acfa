// The calculator as the benchmarks run it: built once from the built-in
// configuration, with "." as the decimal mark and "," between digit groups.
// Needs the calculator library only, not the application.
#pragma once

#include "calculator/tallivore.h"

namespace quelto::bench {

inline tallivore::CalcEngine& calculator_engine() {
  static tallivore::CalcEngine built = [] {
    auto e = tallivore::CalcEngine::with_builtin_config();
    e.set_decimal_mark(".");
    e.set_digit_group_mark(",");
    return e;
  }();
  return built;
}

}  // namespace quelto::bench
