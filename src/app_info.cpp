#include "src/app_info.h"

namespace quelto {

std::string_view app_name() { return "Quelto"; }
std::string_view app_version() { return "0.1.0"; }

}  // namespace quelto
