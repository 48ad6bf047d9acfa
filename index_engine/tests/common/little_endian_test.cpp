/*
 * Pins the byte order of fixed-width and variable-width integer loads and stores, with buffers
 * that also show whether a call strays outside its own bytes.
 */
#include "index_engine/common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace korvane {
namespace {

TEST(LittleEndianTest, WholeWordsLoadAndStoreLowByteFirstAtAnyAddress) {
  const std::array<uint8_t, 9> bytes = {0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  // From the second byte: an address that is not word aligned.
  EXPECT_EQ(load_u64_le(bytes.data() + 1), 0x0102030405060708u);
  EXPECT_EQ(load_u32_le(bytes.data() + 1), 0x05060708u);

  // Zero bytes on either side of the number show that the store wrote just its own eight or four
  // bytes.
  std::array<uint8_t, 9> out{};
  store_u64_le(0x0102030405060708u, out.data() + 1);
  EXPECT_EQ(out, (std::array<uint8_t, 9>{0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
  out = {};
  store_u32_le(0xDEADBEEFu, out.data() + 3);
  EXPECT_EQ(out, (std::array<uint8_t, 9>{0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0}));
}

TEST(LittleEndianTest, PartialNumbersTouchOnlyTheirOwnBytes) {
  const struct {
    uint64_t value;
    size_t size;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, 0, {}},
      {0xAB, 1, {0xAB}},
      {0x0102, 2, {0x02, 0x01}},
      {0x010203, 3, {0x03, 0x02, 0x01}},
      {0x0102030405060708, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {0xFFFF'FFFF'FFFF'FFFF, 7, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // high byte dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A guard byte after the number must stay untouched.
    std::vector<uint8_t> out(c.size + 1, 0x5A);
    store_uint_le(c.value, c.size, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
    EXPECT_EQ(out.back(), 0x5A);
    // Size 8 skips the mask because shifting a 64-bit value by 64 is undefined. Size 7 keeps the
    // low 56 bits, and size 0 gives mask 0, so loading no bytes must return 0.
    const uint64_t kept = c.size == 8 ? c.value : c.value & ((uint64_t{1} << (8 * c.size)) - 1);
    EXPECT_EQ(load_uint_le(c.bytes.data(), c.size), kept);
  }
}

}  // namespace
}  // namespace korvane
