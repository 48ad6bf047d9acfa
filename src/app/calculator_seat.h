// Where the calculator engine sits in the application state. The engine is
// not part of the program yet: `Calculator` is an empty stand-in and
// `build_calculator` makes one. The calculator replaces this file's two
// names with its engine type and its built-in-configuration constructor
// (which may also install the process logger); nothing else here changes.
#pragma once

namespace quelto::app {

struct CalculatorStandIn {};

using Calculator = CalculatorStandIn;

Calculator build_calculator();

}  // namespace quelto::app
