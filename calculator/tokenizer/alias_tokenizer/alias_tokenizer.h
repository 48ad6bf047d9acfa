// The alias stage: words of a line take another meaning before any pattern
// is matched ("times" becomes the operator '*', "euro" the word "eur"). An
// alias is a pattern searched in the lower-cased text of one token and a
// replacement, either one atom (the token takes the atom's value) or plain
// text (the token becomes that word). The global aliases are applied first,
// then those of the line's language, so a language's alias has the last
// word. Only token values change; no token is added, removed or moved.
#pragma once

namespace tallivore {

class LineTokenizer;

void alias_tokinizer(LineTokenizer& tokenizer);

}  // namespace tallivore
