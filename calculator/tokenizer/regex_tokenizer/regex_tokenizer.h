// The first two stages of the line tokenizer. The language stage finds the
// month names of the line's language in the lower-cased line; the regex
// stage runs the configuration's token patterns group by group in a fixed
// order (comments, pattern slots, money, atoms, percentages, zones, clock
// times, numbers, words, white space, operators), so that each group claims
// its text before the ones after it.
#pragma once

namespace tallivore {

class LineTokenizer;

void language_tokinizer(LineTokenizer& tokenizer);
void regex_tokinizer(LineTokenizer& tokenizer);

}  // namespace tallivore
