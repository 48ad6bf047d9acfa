// `BytesFastFieldReader`: a bytes fast field of a segment: the offsets
// column and the documents' bytes one after another, read in place.
// Document d's bytes lie between offsets[d] and offsets[d + 1]; offsets
// outside the stored bytes are reported as `DataCorruption`.
#pragma once

#include <cstdint>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fastfield/codec_column_reader.h"

namespace korvane {

class BytesFastFieldReader {
 public:
  // Reads the bytes slot whole; a failed read is an I/O error.
  static Result<BytesFastFieldReader> open(CodecColumnReader offsets, const FileSlice& bytes);

  // The bytes of `doc`, valid as long as this reader (or a copy) lives.
  Result<std::span<const uint8_t>> get_bytes(uint32_t doc) const;
  // The number of bytes of all documents.
  uint64_t total_num_bytes() const { return values_.len(); }

 private:
  BytesFastFieldReader(CodecColumnReader offsets, OwnedBytes values)
      : offsets_(std::move(offsets)), values_(std::move(values)) {}

  CodecColumnReader offsets_;
  OwnedBytes values_;
};

}  // namespace korvane
