#include "src/app/calculator_seat.h"

namespace quelto::app {

Calculator build_calculator() { return Calculator{}; }

}  // namespace quelto::app
