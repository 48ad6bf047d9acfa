// The errors of the transducer: opening bytes that are no transducer (or
// damaged node bytes met while reading), keys given out of order to the
// builder, and failures of the writer below it. Texts are fixed: the term
// dictionary passes them on to the user.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "index_engine/common/error.h"

namespace korvane::fst {

class FstError {
 public:
  enum class Kind : uint8_t { VersionMismatch, Format, DuplicateKey, OutOfOrder, Io };

  static FstError version_mismatch(uint64_t expected, uint64_t got);
  static FstError format();
  static FstError duplicate_key(std::span<const uint8_t> got);
  static FstError out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got);
  static FstError io(IoError error);

  Kind kind() const { return kind_; }
  // For `Io` only.
  const IoError& io_error() const { return *io_error_; }

  std::string text() const;
  // "Fst(" + text + ")", or "Io(" + the I/O error's debug form + ")".
  std::string debug() const;

  bool operator==(const FstError&) const = default;

 private:
  explicit FstError(Kind kind) : kind_(kind) {}

  Kind kind_;
  uint64_t expected_ = 0;
  uint64_t got_version_ = 0;
  std::vector<uint8_t> previous_;
  std::vector<uint8_t> got_;
  std::optional<IoError> io_error_;
};

template <class T>
using FstResult = std::expected<T, FstError>;

// A key as error texts show it: its text when it is UTF-8, else its byte
// values ("[97, 255]").
std::string display_key(std::span<const uint8_t> key);

}  // namespace korvane::fst
