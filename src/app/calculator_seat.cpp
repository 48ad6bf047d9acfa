/*
 * Gets the engine from its built-in-configuration factory and returns it by value.
 */
#include "src/app/calculator_seat.h"

namespace quelto::app {

Calculator build_calculator() { return tallivore::CalcEngine::with_builtin_config(); }

}  // namespace quelto::app
