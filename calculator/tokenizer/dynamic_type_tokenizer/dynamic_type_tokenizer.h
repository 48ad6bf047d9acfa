// The unit stage: a quantity with a unit ("5 km", "3 kilobytes") becomes one
// token holding the number and the unit. Units are data: each unit of the
// configuration carries patterns such as "{NUMBER:value} {TEXT:type:km}",
// and the first run of tokens that fits one becomes the unit token; the
// run's tokens stay in the list, Removed. Groups are tried in the byte order
// of their names and units by index, each unit at most once per pass, and
// passes repeat until one finds nothing.
#pragma once

namespace tallivore {

class LineTokenizer;

void dynamic_type_tokinizer(LineTokenizer& tokenizer);

}  // namespace tallivore
