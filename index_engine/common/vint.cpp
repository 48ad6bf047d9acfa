/*
 * Encodes numbers, strings and byte vectors onto the end of a vector and decodes them from the
 * front of a cursor. Fixed-width reads go through one bounds-checked helper, while strings and
 * byte vectors start with a VInt length that is compared with the remaining bytes before use. The
 * cursor is the only reading state, so fields must be read in the order they were written.
 */
#include "index_engine/common/vint.h"

#include <bit>
#include <cstring>

#include "common/json/reader.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

constexpr uint8_t kStopBit = 0x80;

// Takes `n` bytes off the front of the cursor, or empties it and fails.
IoResult<ByteCursor> take_exact(ByteCursor& cursor, size_t n) {
  if (cursor.size() < n) {
    cursor = cursor.subspan(cursor.size());
    return std::unexpected(unexpected_eof());
  }
  ByteCursor taken = cursor.first(n);
  cursor = cursor.subspan(n);
  return taken;
}

}  // namespace

IoError unexpected_eof() { return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

EncodedVInt encode_vint_u64(uint64_t value) {
  EncodedVInt out;
  // The test comes last so that 0 still yields one byte. For 1000 the loop emits 68, then 07, and
  // the end mark turns the latter into 87.
  do {
    out.bytes[out.count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  out.bytes[out.count - 1] |= kStopBit;
  return out;
}

void write_vint_u64(uint64_t value, std::vector<uint8_t>& out) {
  const EncodedVInt encoded = encode_vint_u64(value);
  out.insert(out.end(), encoded.bytes.begin(), encoded.bytes.begin() + static_cast<ptrdiff_t>(encoded.count));
}

PackedVInt32 encode_vint_u32(uint32_t value) {
  const EncodedVInt encoded = encode_vint_u64(value);
  PackedVInt32 out{0, encoded.count};
  // A 32-bit value fills at most five bytes, within the eight that `load_uint_le` can pack.
  out.word = load_uint_le(encoded.bytes.data(), encoded.count);
  return out;
}

IoResult<uint64_t> read_vint_u64(ByteCursor& cursor) {
  uint64_t result = 0;
  for (size_t i = 0; i < cursor.size(); ++i) {
    const uint8_t b = cursor[i];
    // Groups past the tenth do not occur; their shift wraps instead of
    // overflowing.
    result |= static_cast<uint64_t>(b & 0x7F) << ((7 * i) % 64);
    // Tested after the group is merged, because the end byte carries payload too.
    if (b & kStopBit) {
      cursor = cursor.subspan(i + 1);
      return result;
    }
  }
  cursor = cursor.subspan(cursor.size());
  return std::unexpected(IoError(IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"));
}

uint32_t decode_vint_u32(ByteCursor& cursor) {
  const size_t window = cursor.size() < 5 ? cursor.size() : 5;
  for (size_t n = 0; n < window; ++n) {
    // Finds the end byte before decoding anything, so the second loop knows its length. For 2C 82,
    // n is 1 and the value is 44 + (2 << 7) = 300.
    if (!(cursor[n] & kStopBit)) continue;
    uint32_t value = 0;
    for (size_t i = 0; i <= n; ++i) {
      // The fifth byte needs no mask: shifted by 28, its end mark falls outside the 32-bit word.
      const uint32_t group = i < 4 ? (cursor[i] & 0x7Fu) : cursor[i];
      value |= group << (7 * i);  // the fifth group keeps only its low 4 bits
    }
    cursor = cursor.subspan(n + 1);
    return value;
  }
  fatal("Corrupted data. Invalid VInt 32");
}

void write_u8(uint8_t value, std::vector<uint8_t>& out) { out.push_back(value); }

void write_u32_le(uint32_t value, std::vector<uint8_t>& out) {
  out.resize(out.size() + 4);
  // The address is taken after the resize, which may have moved the vector's storage.
  store_u32_le(value, out.data() + out.size() - 4);
}

void write_u64_le(uint64_t value, std::vector<uint8_t>& out) {
  out.resize(out.size() + 8);
  store_u64_le(value, out.data() + out.size() - 8);
}

// The bit pattern is stored, not a converted number, so negative zero and infinities come back
// unchanged.
void write_f32_le(float value, std::vector<uint8_t>& out) { write_u32_le(std::bit_cast<uint32_t>(value), out); }

IoResult<uint8_t> read_u8(ByteCursor& cursor) {
  auto b = take_exact(cursor, 1);
  if (!b) return std::unexpected(b.error());
  return (*b)[0];
}

IoResult<uint32_t> read_u32_le(ByteCursor& cursor) {
  auto b = take_exact(cursor, 4);
  if (!b) return std::unexpected(b.error());
  return load_u32_le(b->data());
}

IoResult<uint64_t> read_u64_le(ByteCursor& cursor) {
  auto b = take_exact(cursor, 8);
  if (!b) return std::unexpected(b.error());
  return load_u64_le(b->data());
}

IoResult<float> read_f32_le(ByteCursor& cursor) {
  auto bits = read_u32_le(cursor);
  if (!bits) return std::unexpected(bits.error());
  return std::bit_cast<float>(*bits);
}

void serialize_string_binary(std::string_view text, std::vector<uint8_t>& out) {
  // The length counts bytes, not characters: a two-byte UTF-8 character adds 2.
  write_vint_u64(text.size(), out);
  out.insert(out.end(), text.begin(), text.end());
}

void serialize_byte_vec(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  write_vint_u64(bytes.size(), out);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

IoResult<std::string> deserialize_string_binary(ByteCursor& cursor) {
  auto len = read_vint_u64(cursor);
  if (!len) return std::unexpected(len.error());
  // Clamps in 64 bits before narrowing, so a huge stored length cannot read past the input: length
  // 10 with 4 bytes left takes 4.
  const size_t n = *len < cursor.size() ? static_cast<size_t>(*len) : cursor.size();
  std::string text(reinterpret_cast<const char*>(cursor.data()), n);
  cursor = cursor.subspan(n);
  // The cursor has already moved past the text, so a failure here still consumes it. A clamp that
  // cuts a character in half also ends here.
  if (!quelto::json::is_valid_utf8(text)) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

IoResult<ByteCursor> read_byte_vec_view(ByteCursor& cursor) {
  auto len = read_vint_u64(cursor);
  if (!len) return std::unexpected(len.error());
  // Unlike the string reader, this refuses a short input instead of clamping; the narrowing cast
  // below relies on it.
  if (*len > cursor.size()) {
    cursor = cursor.subspan(cursor.size());
    return std::unexpected(unexpected_eof());
  }
  const ByteCursor taken = cursor.first(static_cast<size_t>(*len));
  cursor = cursor.subspan(taken.size());
  return taken;
}

IoResult<std::vector<uint8_t>> deserialize_byte_vec(ByteCursor& cursor) {
  auto taken = read_byte_vec_view(cursor);
  if (!taken) return std::unexpected(taken.error());
  // Copies the bytes out, so the result no longer depends on the cursor's buffer.
  return std::vector<uint8_t>(taken->begin(), taken->end());
}

}  // namespace korvane
