// The codecs of the document store's blocks. The compressor id is one byte,
// kept in every store's footer and named in the index settings:
//
//   0 "none"    the block bytes as they are
//   1 "lz4"     u32 LE length of the raw block, then the LZ4 block format
//   2 "brotli"  known by name, but no codec is built in
//   3 "snappy"  known by name, but no codec is built in
//
// Decompression trusts nothing it reads: a block whose stored length does
// not match what it decodes to is an error, never short or garbage bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"

namespace korvane {

enum class Compressor : uint8_t { None = 0, Lz4 = 1, Brotli = 2, Snappy = 3 };

// The settings name ("none", "lz4", "brotli", "snappy").
std::string_view compressor_name(Compressor compressor);
std::optional<Compressor> compressor_from_name(std::string_view name);
// None for an id above 3.
std::optional<Compressor> compressor_from_id(uint8_t id);

// Whether blocks can be written with this compressor; brotli and snappy fail
// with Unsupported and their fixed "feature flag not activated" text.
IoResult<void> check_compressor_has_codec(Compressor compressor);

// Replaces `out` with the encoded block.
IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> block, std::vector<uint8_t>& out);
// The raw block back. Damaged or truncated input fails with InvalidData.
IoResult<std::vector<uint8_t>> decompress_block(Compressor compressor, std::span<const uint8_t> stored);

// The length of the raw block `stored` encodes, as far as its header tells;
// an LZ4 length that cannot fit the compressed bytes fails with InvalidData.
IoResult<size_t> decompressed_len(Compressor compressor, std::span<const uint8_t> stored);
// The first `len` bytes of the raw block (at most its whole length), decoding
// no further than needed: a reader after one document of a block pays only
// for the documents in front of it. Damage met on the way fails with
// InvalidData; damage beyond the prefix goes unseen.
IoResult<OwnedBytes> decompress_block_prefix(Compressor compressor, std::span<const uint8_t> stored, size_t len);

}  // namespace korvane
