// The last stages of a line: the values the parser reads are taken from the
// active tokens, the words that cannot take part in a calculation are
// dropped, and operators that the writer left out are put in ("5 3" is read
// as 5 + 3, "-5" at the start as 0 - 5).
#pragma once

namespace tallivore {

class LineTokenizer;

// Copies the value of every active token, in line order, to the values.
void token_generator(LineTokenizer& tokenizer);

// Removes the words after the first '=' (after the start when there is
// none); an assignment's name stays.
void token_cleaner(LineTokenizer& tokenizer);

// Puts a 0 before a leading operator and a '+' between two values that
// follow each other without an operator.
void missing_token_adder(LineTokenizer& tokenizer);

}  // namespace tallivore
