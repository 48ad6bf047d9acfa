// Reading pattern texts the way the configuration loader does: a rule or
// unit pattern is one line of calculator text in which slots such as
// "{NUMBER:value}" stand between words, read by the month, regex and alias
// stages of the language into the tokens that lines are matched against.
#pragma once

#include <string>
#include <string_view>

#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

// The tokens of the first line of `text`, read with the engine as it is.
TokenPattern pretokenize_pattern(const CalcEngine& engine, const std::string& language, std::string_view text);

}  // namespace tallivore
