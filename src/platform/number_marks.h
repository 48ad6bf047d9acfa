// The number marks of the user's locale: the decimal mark and the
// digit-group mark, as the calculator reads and writes numbers with them.
#pragma once

#include <expected>
#include <string>

namespace quelto::platform {

struct NumberMarks {
  std::string decimal;  // "." or ","
  std::string group;    // may be empty (the C locale groups nothing)
};

// The marks of the locale the environment selects for numbers (LC_ALL,
// LC_NUMERIC, LANG). A locale the system does not have falls back to the C
// locale, as the C library does for every program; the failure text only
// when not even that can be opened.
std::expected<NumberMarks, std::string> read_locale_number_marks();

// The marks of one named locale ("de_DE.UTF-8", "C"); the failure text when
// the system does not have it.
std::expected<NumberMarks, std::string> read_number_marks(const char* locale_name);

}  // namespace quelto::platform
