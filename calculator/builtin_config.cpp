/*
 * Returns the text held in the first entry of the embedded calculator configuration.
 */
#include "calculator/builtin_config.h"

#include "common/embedded.h"

QUELTO_DECLARE_EMBEDDED(calculator_config)

namespace tallivore {

std::string_view builtin_config_text() { return quelto::embedded::calculator_config()[0].data; }

}  // namespace tallivore
