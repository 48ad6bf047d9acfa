// The byte vocabulary of the engine's index files: variable-length integers
// (`VInt`), fixed-width little-endian numbers, and length-prefixed strings
// and byte vectors.
//
// A `VInt` holds 7 bits per byte, least significant group first; the LAST
// byte of a number has bit 7 set (this is not LEB128): 0 is 80, 300 is 2C 82.
// A u64 takes 1 to 10 bytes, a u32 1 to 5.
//
// Writers append to a byte vector. Readers take a cursor (a byte span that is
// consumed from its front), never read past its end, and report stored bytes
// that stop early as I/O errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/little_endian.h"

namespace korvane {

using ByteCursor = std::span<const uint8_t>;

// ---- VInt ----

struct EncodedVInt {
  std::array<uint8_t, 10> bytes{};
  size_t count = 0;  // valid bytes at the front of `bytes`, 1 to 10
  std::span<const uint8_t> as_slice() const { return {bytes.data(), count}; }
};
EncodedVInt encode_vint_u64(uint64_t value);
void write_vint_u64(uint64_t value, std::vector<uint8_t>& out);

// The 32-bit encoding packed into the low `count` bytes of a word, byte 0 of
// the number in bits 0 to 7, so that a caller can store the word at once and
// advance by `count`. 300 gives the word 0x822C with count 2.
struct PackedVInt32 {
  uint64_t word = 0;
  size_t count = 0;  // 1 to 5
};
PackedVInt32 encode_vint_u32(uint32_t value);

// Reads one number and advances the cursor past it. Input that ends before a
// byte with bit 7 set fails with InvalidData "Reach end of buffer while
// reading VInt" and leaves the cursor empty.
IoResult<uint64_t> read_vint_u64(ByteCursor& cursor);

// Reads one 32-bit number from a buffer the engine filled itself in memory
// (never from a file): no end byte among the first five bytes is an internal
// fault and stops the process with "Corrupted data. Invalid VInt 32".
uint32_t decode_vint_u32(ByteCursor& cursor);

// ---- fixed-width little-endian ----

void write_u8(uint8_t value, std::vector<uint8_t>& out);
void write_u32_le(uint32_t value, std::vector<uint8_t>& out);
void write_u64_le(uint64_t value, std::vector<uint8_t>& out);
void write_f32_le(float value, std::vector<uint8_t>& out);

// Too few bytes fail with UnexpectedEof "failed to fill whole buffer"; the
// cursor is then left empty.
IoResult<uint8_t> read_u8(ByteCursor& cursor);
IoResult<uint32_t> read_u32_le(ByteCursor& cursor);
IoResult<uint64_t> read_u64_le(ByteCursor& cursor);
IoResult<float> read_f32_le(ByteCursor& cursor);

// ---- strings and byte vectors ----

// VInt byte length, then the bytes.
void serialize_string_binary(std::string_view text, std::vector<uint8_t>& out);
void serialize_byte_vec(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);

// A string whose bytes stop before its stored length is returned shorter,
// without error; bytes that are not UTF-8 fail with InvalidData "stream did
// not contain valid UTF-8".
IoResult<std::string> deserialize_string_binary(ByteCursor& cursor);
// Fewer bytes than the stored length fail with UnexpectedEof "failed to fill
// whole buffer" and leave the cursor empty.
IoResult<std::vector<uint8_t>> deserialize_byte_vec(ByteCursor& cursor);
// The same byte-vector form, as a view into the cursor's bytes (no copy).
IoResult<ByteCursor> read_byte_vec_view(ByteCursor& cursor);

// The I/O error every fixed-length read reports when the input stops early.
IoError unexpected_eof();

}  // namespace korvane
