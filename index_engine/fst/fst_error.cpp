/*
 * Builds one error value for each kind of failure and turns it into text only when asked. The
 * factories fill just the fields their kind uses, and the kind then selects which of them the text
 * reads. Keys in the texts go through one formatter, which keeps binary keys readable.
 */
#include "index_engine/fst/fst_error.h"

#include <string_view>

#include "common/json/reader.h"

namespace korvane::fst {

FstError FstError::version_mismatch(uint64_t expected, uint64_t got) {
  // Fields that a kind does not use keep their defaults, so the defaulted comparison finds two
  // errors equal when kind and details agree.
  FstError e(Kind::VersionMismatch);
  e.expected_ = expected;
  e.got_version_ = got;
  return e;
}

FstError FstError::format() { return FstError(Kind::Format); }

FstError FstError::duplicate_key(std::span<const uint8_t> got) {
  FstError e(Kind::DuplicateKey);
  e.got_.assign(got.begin(), got.end());
  return e;
}

FstError FstError::out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got) {
  FstError e(Kind::OutOfOrder);
  e.previous_.assign(previous.begin(), previous.end());
  e.got_.assign(got.begin(), got.end());
  return e;
}

FstError FstError::io(IoError error) {
  FstError e(Kind::Io);
  // The Io branches of the text and debug forms dereference this optional and rely on it being set
  // here.
  e.io_error_ = std::move(error);
  return e;
}

std::string FstError::text() const {
  switch (kind_) {
    case Kind::VersionMismatch:
      return "Error opening FST: expected API version " + std::to_string(expected_) + ", got API version " +
             std::to_string(got_version_) +
             ".\n"
             "The data is either not a transducer file, or it was written by a\n"
             "different version of the transducer library than the one reading it.\n"
             "Either read it with the library version that wrote it, or build the\n"
             "transducer again with this version.";
    case Kind::Format:
      return "Error opening FST: An unknown error occurred. This usually means you're trying\n"
             "to read data that isn't actually an encoded FST.";
    case Kind::DuplicateKey:
      return "Error inserting duplicate key: " + display_key(got_) + ".";
    case Kind::OutOfOrder:
      return "Error inserting out-of-order key: " + display_key(got_) + ". (Previous key was " +
             display_key(previous_) + ".) Keys must be\ninserted in lexicographic order.";
    case Kind::Io:
      return io_error_->display();
  }
  // Reached only by a kind outside the enumerators, since each case above returns.
  return {};
}

std::string FstError::debug() const {
  if (kind_ == Kind::Io) return "Io(" + io_error_->debug() + ")";
  return "Fst(" + text() + ")";
}

std::string display_key(std::span<const uint8_t> key) {
  const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
  // The bytes 97 and 255 are not UTF-8, as 255 never occurs in it, so they are listed as numbers.
  if (quelto::json::is_valid_utf8(text)) return std::string(text);
  std::string out = "[";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(key[i]);
  }
  return out + "]";
}

}  // namespace korvane::fst
