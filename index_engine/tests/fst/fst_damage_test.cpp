#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/fst/fst_stream.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::build_fst;
using testing::bytes_of;

std::vector<std::pair<std::string, uint64_t>> sample_entries() {
  std::vector<std::pair<std::string, uint64_t>> entries = {{"", 3}};
  // A wide node (with its index), explicit inputs, shared suffixes, outputs
  // of several sizes.
  for (int b = 0; b < 40; ++b) entries.push_back({std::string("k") + static_cast<char>(0x30 + b), uint64_t(b) << b});
  for (const char* key : {"x\x01\x02", "xa", "xab", "yab", "zab", "zz\xFF"}) entries.push_back({key, 1000});
  return entries;
}

void set_u64(std::vector<uint8_t>& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whatever the damage, reading stays inside the bytes (the sanitizers watch)
// and every stream ends.
void exercise(const std::vector<uint8_t>& bytes, const std::vector<std::pair<std::string, uint64_t>>& entries) {
  auto fst = Fst::open(OwnedBytes::from_vec(bytes));
  if (!fst) return;
  for (const auto& [key, value] : entries) (void)fst->get(bytes_of(key));
  (void)fst->get(bytes_of("k5zzz"));
  for (const char* low : {"", "k", "k5", "xa", "zzz"}) {
    auto stream = fst->range().ge(bytes_of(low)).into_stream();
    if (!stream) continue;
    for (int steps = 0; steps < 100'000; ++steps) {
      auto advanced = stream->advance();
      if (!advanced || !*advanced) break;
    }
  }
}

TEST(FstDamageTest, EveryDamagedByteIsReadSafely) {
  const auto entries = sample_entries();
  const std::vector<uint8_t> good = build_fst(entries);
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t(good[at] ^ 0x01), uint8_t(good[at] ^ 0x80),
                          uint8_t(good[at] ^ 0x3F), uint8_t{0x01}, uint8_t{0x40}, uint8_t{0x99}}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = value;
      exercise(bytes, entries);
    }
  }
}

TEST(FstDamageTest, TruncatedBytesAreReadSafely) {
  const auto entries = sample_entries();
  const std::vector<uint8_t> good = build_fst(entries);
  for (size_t keep = 0; keep < good.size(); ++keep) {
    // Keep the footer so that opening gets past its checks.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(keep));
    bytes.insert(bytes.end(), good.end() - 16, good.end());
    exercise(bytes, entries);
  }
}

TEST(FstDamageTest, RootOutsideTheNodesFails) {
  const std::vector<uint8_t> good = build_fst({{"a", 1}, {"b", 2}});
  for (uint64_t root : {uint64_t{5}, uint64_t{15}, uint64_t(good.size() - 16), uint64_t(good.size() + 100),
                        ~uint64_t{0}}) {
    std::vector<uint8_t> bytes = good;
    set_u64(bytes, bytes.size() - 8, root);
    const Fst fst = testing::open_fst(bytes);
    auto got = fst.get(bytes_of("a"));
    ASSERT_FALSE(got.has_value()) << root;
    EXPECT_EQ(got.error().kind(), FstError::Kind::Format);
    EXPECT_FALSE(fst.range().into_stream().has_value()) << root;
  }
}

TEST(FstDamageTest, OversizedPackedWidthFails) {
  // The single key a: OneTrans node 00 10 85 at 16; its pack byte says a
  // 1-byte address. Claim 9 bytes instead.
  std::vector<uint8_t> bytes = build_fst({{"a", 0}});
  ASSERT_EQ(bytes[17], 0x10);
  bytes[17] = 0x90;
  const Fst fst = testing::open_fst(bytes);
  auto got = fst.get(bytes_of("a"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), FstError::Kind::Format);
}

TEST(FstDamageTest, TransitionCountBeyondTheNodeFails) {
  // Keys a and b: root AnyTrans with 2 transitions in its state byte; claim 60.
  std::vector<uint8_t> bytes = build_fst({{"a", 0}, {"b", 0}});
  const uint64_t root = testing::u64_at(bytes, bytes.size() - 8);
  ASSERT_EQ(bytes[root], 0x02);
  bytes[root] = 60;
  const Fst fst = testing::open_fst(bytes);
  EXPECT_FALSE(fst.get(bytes_of("a")).has_value());
}

}  // namespace
}  // namespace korvane::fst
