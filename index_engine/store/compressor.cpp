/*
 * Compresses and decompresses document store blocks, and maps codecs to names and ids.
 * Uncompressed blocks are copied as they are; LZ4 blocks carry their raw length in four
 * little-endian bytes before the compressed body. compress_lz4 writes that prefix, and each LZ4
 * read goes through lz4_header, which checks it before a buffer is sized by it. Brotli and Snappy
 * are known by name and id, but compressing or decompressing with them returns an Unsupported
 * error.
 */
#include "index_engine/store/compressor.h"

#include <lz4.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "index_engine/common/vint.h"

namespace korvane {
namespace {

// The position of a name is the numeric value of its Compressor. The lookups below cast between
// the two, so the order must match the enum.
constexpr std::array<std::string_view, 4> kNames = {"none", "lz4", "brotli", "snappy"};
constexpr size_t kLengthPrefix = 4;

// LZ4 turns one input byte into at most 255 output bytes; a stored length
// beyond that bound is damage, and is refused before anything is allocated.
constexpr uint64_t kLz4MaxExpansion = 255;

IoError invalid_data(std::string text) { return IoError(IoErrorKind::InvalidData, std::move(text)); }

IoResult<void> compress_lz4(std::span<const uint8_t> block, std::vector<uint8_t>& out) {
  if (block.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
    return std::unexpected(invalid_data("lz4 cannot compress a block of " + std::to_string(block.size()) +
                                        " bytes (at most " + std::to_string(LZ4_MAX_INPUT_SIZE) + ")"));
  }
  const int raw_len = static_cast<int>(block.size());
  out.clear();
  write_u32_le(static_cast<uint32_t>(raw_len), out);
  // LZ4_compressBound gives the worst-case size, so data that does not shrink still fits; the
  // unused tail is cut off once the written size is known.
  out.resize(kLengthPrefix + static_cast<size_t>(LZ4_compressBound(raw_len)));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(block.data()),
                                           reinterpret_cast<char*>(out.data() + kLengthPrefix), raw_len,
                                           static_cast<int>(out.size() - kLengthPrefix));
  if (written <= 0 && raw_len > 0) return std::unexpected(invalid_data("lz4 compression failed"));
  out.resize(kLengthPrefix + static_cast<size_t>(written));
  return {};
}

struct Lz4Block {
  uint32_t raw_len;
  std::span<const uint8_t> body;
};

IoResult<Lz4Block> lz4_header(std::span<const uint8_t> stored) {
  if (stored.size() < kLengthPrefix) {
    return std::unexpected(invalid_data("lz4 block of " + std::to_string(stored.size()) +
                                        " bytes is shorter than its length prefix"));
  }
  const uint32_t raw_len = load_u32_le(stored.data());
  const std::span<const uint8_t> body = stored.subspan(kLengthPrefix);
  // The first two tests keep the later casts to int in range. The last allows 255 bytes per body
  // byte and 16 more, so a 10-byte body may claim up to 2566 bytes.
  if (body.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE) || raw_len > static_cast<uint32_t>(INT32_MAX) ||
      raw_len > body.size() * kLz4MaxExpansion + 16) {
    return std::unexpected(invalid_data("lz4 block length " + std::to_string(raw_len) + " does not fit its " +
                                        std::to_string(body.size()) + " compressed bytes"));
  }
  return Lz4Block{raw_len, body};
}

IoError malformed_at(int decoded) {
  // Widened before negating, since the smallest int has no positive counterpart; -13 is shown as
  // 13.
  return invalid_data("lz4 block is malformed at input byte " + std::to_string(-static_cast<int64_t>(decoded)));
}

IoResult<std::vector<uint8_t>> decompress_lz4(std::span<const uint8_t> stored) {
  auto block = lz4_header(stored);
  if (!block) return std::unexpected(block.error());
  std::vector<uint8_t> raw(block->raw_len);
  const int decoded =
      LZ4_decompress_safe(reinterpret_cast<const char*>(block->body.data()), reinterpret_cast<char*>(raw.data()),
                          static_cast<int>(block->body.size()), static_cast<int>(block->raw_len));
  if (decoded < 0) return std::unexpected(malformed_at(decoded));
  // A stream can decode without error and still be shorter than its prefix says; the rest of raw
  // would then be zeros passed off as data.
  if (static_cast<uint32_t>(decoded) != block->raw_len) {
    return std::unexpected(invalid_data("doc store block not completely decompressed, data corruption"));
  }
  return raw;
}

// `len` bytes that the caller fills completely (not zeroed first: the
// decoder writes every byte it reports).
std::pair<OwnedBytes, uint8_t*> unfilled(size_t len) {
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[len]);
  // Taken before the move below, which leaves buffer null.
  uint8_t* data = buffer.get();
  return {OwnedBytes::with_owner(std::move(buffer), {data, len}), data};
}

// Yields the first len bytes, or the whole block when len reaches its raw length: of 1000 raw
// bytes, len 200 gives 200 and len 5000 gives 1000. A partial decode stops at its target, so
// damage further on can go unnoticed until more of the block is read.
IoResult<OwnedBytes> decompress_lz4_prefix(std::span<const uint8_t> stored, size_t len) {
  auto block = lz4_header(stored);
  if (!block) return std::unexpected(block.error());
  const bool whole = len >= block->raw_len;
  const int target = static_cast<int>(whole ? block->raw_len : len);
  auto [bytes, data] = unfilled(static_cast<size_t>(target));
  const char* source = reinterpret_cast<const char*>(block->body.data());
  const int source_len = static_cast<int>(block->body.size());
  char* out = reinterpret_cast<char*>(data);
  const int decoded = whole ? LZ4_decompress_safe(source, out, source_len, target)
                            : LZ4_decompress_safe_partial(source, out, source_len, target, target);
  if (decoded < 0) return std::unexpected(malformed_at(decoded));
  if (decoded != target) {
    return std::unexpected(invalid_data("doc store block not completely decompressed, data corruption"));
  }
  // A structured binding is not moved implicitly on return, so the move is spelled out to hand
  // over the buffer without a copy.
  return std::move(bytes);
}

// The writing flag changes only the Brotli text; any other compressor gets the Snappy message.
IoError no_codec(Compressor compressor, bool writing) {
  if (compressor == Compressor::Brotli) {
    return IoError(IoErrorKind::Unsupported, writing ? "brotli-compression-compression feature flag not activated"
                                                     : "brotli-compression feature flag not activated");
  }
  return IoError(IoErrorKind::Unsupported, "snappy-compression feature flag not activated");
}

}  // namespace

std::string_view compressor_name(Compressor compressor) { return kNames[static_cast<size_t>(compressor)]; }

std::optional<Compressor> compressor_from_name(std::string_view name) {
  for (size_t id = 0; id < kNames.size(); ++id) {
    if (kNames[id] == name) return static_cast<Compressor>(id);
  }
  return std::nullopt;
}

// The range is tested before the cast, so an id of 4 or more does not become an enum value.
std::optional<Compressor> compressor_from_id(uint8_t id) {
  if (id >= kNames.size()) return std::nullopt;
  return static_cast<Compressor>(id);
}

IoResult<void> check_compressor_has_codec(Compressor compressor) {
  if (compressor == Compressor::Brotli || compressor == Compressor::Snappy) {
    return std::unexpected(no_codec(compressor, true));
  }
  return {};
}

// Replaces the content of out instead of appending to it. After an LZ4 failure out may hold a
// partial result and must not be used.
IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> block, std::vector<uint8_t>& out) {
  switch (compressor) {
    case Compressor::None:
      out.assign(block.begin(), block.end());
      return {};
    case Compressor::Lz4:
      return compress_lz4(block, out);
    case Compressor::Brotli:
    case Compressor::Snappy:
      break;
  }
  return std::unexpected(no_codec(compressor, true));
}

IoResult<std::vector<uint8_t>> decompress_block(Compressor compressor, std::span<const uint8_t> stored) {
  switch (compressor) {
    case Compressor::None:
      return std::vector<uint8_t>(stored.begin(), stored.end());
    case Compressor::Lz4:
      return decompress_lz4(stored);
    case Compressor::Brotli:
    case Compressor::Snappy:
      break;
  }
  return std::unexpected(no_codec(compressor, false));
}

// For LZ4 this is the length the prefix claims, checked for plausibility but not by decoding, so
// decompress_block can still fail on the same bytes.
IoResult<size_t> decompressed_len(Compressor compressor, std::span<const uint8_t> stored) {
  switch (compressor) {
    case Compressor::None:
      return stored.size();
    case Compressor::Lz4: {
      auto block = lz4_header(stored);
      if (!block) return std::unexpected(block.error());
      return block->raw_len;
    }
    case Compressor::Brotli:
    case Compressor::Snappy:
      break;
  }
  return std::unexpected(no_codec(compressor, false));
}

IoResult<OwnedBytes> decompress_block_prefix(Compressor compressor, std::span<const uint8_t> stored, size_t len) {
  switch (compressor) {
    case Compressor::None: {
      // Uncompressed bytes are copied too, so the result owns its memory and does not depend on
      // stored staying alive. A len past the end is cut to the stored size.
      auto [bytes, data] = unfilled(std::min(len, stored.size()));
      std::copy_n(stored.begin(), bytes.len(), data);
      return std::move(bytes);
    }
    case Compressor::Lz4:
      return decompress_lz4_prefix(stored, len);
    case Compressor::Brotli:
    case Compressor::Snappy:
      break;
  }
  return std::unexpected(no_codec(compressor, false));
}

}  // namespace korvane
