// Variable uses: a run of tokens equal to the name of a session's variable
// becomes one token holding that variable. The name of the variable being
// defined (the tokens before a '=') is highlighted and left alone.
#pragma once

namespace tallivore {

class LineTokenizer;

void update_token_variables(LineTokenizer& tokenizer);

}  // namespace tallivore
