/*
 * Asks the C library for the number marks of a locale through a locale object of its own, so the
 * process-wide locale stays as it is.
 */
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "src/platform/number_marks.h"

namespace quelto::platform {

std::expected<NumberMarks, std::string> read_number_marks(const char* locale_name) {
  const locale_t locale = newlocale(LC_NUMERIC_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr))
    return std::unexpected(std::string("the locale ") + locale_name + " cannot be read: " + std::strerror(errno));
  // The strings belong to the locale object, so they are copied into `marks` before `freelocale`
  // releases it.
  NumberMarks marks{nl_langinfo_l(RADIXCHAR, locale), nl_langinfo_l(THOUSEP, locale)};
  freelocale(locale);
  return marks;
}

std::expected<NumberMarks, std::string> read_locale_number_marks() {
  auto marks = read_number_marks("");
  if (marks) return marks;
  return read_number_marks("C");
}

}  // namespace quelto::platform
