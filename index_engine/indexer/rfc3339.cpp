/*
 * Parses a time stamp strictly from left to right with a small cursor over the text, then turns
 * the fields into UTC seconds and nanoseconds. The first part that does not fit ends the parse
 * with no value. Calendar and clock ranges are checked only after the whole text has been read.
 */
#include "index_engine/indexer/rfc3339.h"

#include <chrono>
#include <cstdint>

namespace korvane {
namespace {

// Reads a fixed number of decimal digits.
class DigitReader {
 public:
  explicit DigitReader(std::string_view text) : text_(text) {}

  std::optional<int> digits(size_t count) {
    // The subtraction cannot wrap, since pos_ never passes the end of the text. On failure pos_
    // stays where it was.
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  // Consumes one character if it is `a` or, when given, the alternative `b`; otherwise nothing
  // moves, so callers can use it to test for optional parts.
  bool literal(char a, char b = '\0') {
    if (pos_ >= text_.size() || (text_[pos_] != a && (b == '\0' || text_[pos_] != b))) return false;
    ++pos_;
    return true;
  }
  std::optional<char> peek() const {
    if (pos_ >= text_.size()) return std::nullopt;
    return text_[pos_];
  }
  // Skips a run of digits and returns its value in nanoseconds (digits past
  // the ninth are dropped).
  std::optional<uint32_t> fraction() {
    const size_t start = pos_;
    uint32_t nanos = 0;
    size_t taken = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (taken < 9) {
        nanos = nanos * 10 + static_cast<uint32_t>(text_[pos_] - '0');
        ++taken;
      }
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    // Scales short fractions up to nine digits: ".25" gives 25 after two digits, and seven more
    // factors of ten make 250000000. Nine digits at most also keep the value within 32 bits.
    for (; taken < 9; ++taken) nanos *= 10;
    return nanos;
  }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  DigitReader in(text);
  const auto year = in.digits(4);
  if (!year || !in.literal('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.literal('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || !in.literal('T', 't')) return std::nullopt;
  const auto hour = in.digits(2);
  if (!hour || !in.literal(':')) return std::nullopt;
  const auto minute = in.digits(2);
  if (!minute || !in.literal(':')) return std::nullopt;
  const auto second = in.digits(2);
  if (!second) return std::nullopt;
  uint32_t nanos = 0;
  if (in.literal('.')) {
    const auto fraction = in.fraction();
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }
  int offset_seconds = 0;
  if (!in.literal('Z', 'z')) {
    const auto sign = in.peek();
    if (!sign || (*sign != '+' && *sign != '-')) return std::nullopt;
    in.literal(*sign);
    const auto offset_hour = in.digits(2);
    if (!offset_hour || !in.literal(':')) return std::nullopt;
    const auto offset_minute = in.digits(2);
    if (!offset_minute || *offset_hour > 23 || *offset_minute > 59) return std::nullopt;
    offset_seconds = (*offset_hour * 3600 + *offset_minute * 60) * (*sign == '-' ? -1 : 1);
  }
  // Trailing text, even a single space after the offset, rejects the whole string.
  if (!in.at_end()) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() rejects dates the calendar lacks, such as month 13 or 29 February 2021.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const int64_t local = days * 86400 + *hour * 3600 + *minute * 60 + *second;
  // The offset says how far local time is ahead of UTC, so it is subtracted. For
  // 2021-03-04T05:06:07+01:00, 18690 days and 18367 seconds make 1614834367, and less 3600 that is
  // 1614830767.
  return DateTime::from_timestamp(local - offset_seconds, nanos);
}

}  // namespace korvane
