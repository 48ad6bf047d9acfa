// Where the calculator engine sits in the application state: built once at
// start-up from its built-in configuration (which also installs the
// process logger) and moved into `AppState`.
#pragma once

#include "calculator/tallivore.h"

namespace quelto::app {

using Calculator = tallivore::CalcEngine;

Calculator build_calculator();

}  // namespace quelto::app
