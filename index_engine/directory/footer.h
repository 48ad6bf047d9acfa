// The footer that closes every file written through the managed directory:
//
//   body | footer JSON (L bytes) | L as u32 LE | 1337 as u32 LE
//
// The JSON is {"version":{"major":..,"minor":..,"patch":..,
// "index_format_version":..},"crc":C}, C being the CRC-32 of the body. On
// open the footer is taken off and checked (magic number, length); the CRC
// is not checked then, since that would read whole files. Files that are
// read whole anyway, and files about to be merged, are checked on purpose
// (`crc_matches`, the managed directory's verified open).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/crc32.h"
#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"
#include "index_engine/directory/file_slice.h"

namespace korvane {

inline constexpr uint32_t kFooterMagicNumber = 1337;
inline constexpr uint32_t kFooterMaxJsonLength = 50000;

struct Footer {
  Version version;
  uint32_t crc = 0;

  // A footer of the running library for a body with this CRC.
  static Footer for_crc(uint32_t crc) { return {library_version(), crc}; }

  // The compact JSON record, keys in fixed order.
  std::string to_json() const;

  // Splits a whole file into its footer and its body. Every length is
  // checked against the slice before anything is read.
  static IoResult<std::pair<Footer, FileSlice>> extract(const FileSlice& file);

  bool operator==(const Footer&) const = default;
};

// Whether the CRC stored in the footer of `file` is that of its body.
IoResult<bool> crc_matches(const FileSlice& file);

// Passes bytes to the inner writer, computing their CRC, and on `finish`
// appends the footer and finishes the inner writer.
class FooterWriter final : public FinishableWriter {
 public:
  explicit FooterWriter(std::unique_ptr<FinishableWriter> inner) : crc_(std::in_place), inner_(std::move(inner)) {}

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return inner_->flush(); }
  // On a failed footer write the inner writer is dropped unfinished.
  IoResult<void> finish() override;

 private:
  std::optional<quelto::common::Crc32> crc_;
  std::unique_ptr<FinishableWriter> inner_;
};

}  // namespace korvane
