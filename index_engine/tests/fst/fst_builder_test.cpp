#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index_engine/fst/fst_builder.h"
#include "index_engine/fst/node.h"
#include "index_engine/fst/vec_writer.h"
#include "index_engine/tests/directory/test_writers.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::build_fst;
using testing::bytes_of;
using testing::u64_at;

std::vector<uint8_t> header() { return {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

std::vector<uint8_t> with_footer(std::vector<uint8_t> bytes, uint64_t len, uint64_t root) {
  for (uint64_t v : {len, root}) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return bytes;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FstBuilderTest, PinnedBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint64_t>> entries;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"only the empty key", {{"", 0}}, with_footer(header(), 1, 0)},
      {"no keys", {}, with_footer(concat(header(), {0x00, 0x00, 0x00}), 0, 18)},
      {"a", {{"a", 0}}, with_footer(concat(header(), {0x00, 0x10, 0x85}), 1, 18)},
      // The suffix b is written once; the root holds both outputs.
      {"ab and cb",
       {{"ab", 0}, {"cb", 1}},
       with_footer(concat(header(), {0x00, 0x10, 0x9A, 0x01, 0x00, 0x01, 0x01, 'c', 'a', 0x11, 0x02}), 2, 26)},
      // Each parent follows its only child: OneTransNext, one byte each.
      {"abc", {{"abc", 0}}, with_footer(concat(header(), {0x00, 0x10, 0x8A, 0xDA, 0xC5}), 1, 20)},
      // A byte without a common code is stored below the state byte.
      {"explicit input", {{"\x01", 0}}, with_footer(concat(header(), {0x00, 0x10, 0x01, 0x80}), 1, 19)},
      // A final root with a non-zero output is an AnyTrans node.
      {"empty key with output", {{"", 5}}, with_footer(concat(header(), {0x05, 0x01, 0x00, 0x40}), 1, 19)},
  };
  for (const Case& c : cases) EXPECT_EQ(build_fst(c.entries), c.expected) << c.name;
}

TEST(FstBuilderTest, TypeWordIsStored) {
  const std::vector<uint8_t> bytes = build_fst({{"a", 0}}, 0x0102030405060708);
  EXPECT_EQ(u64_at(bytes, 8), 0x0102030405060708u);
}

TEST(FstBuilderTest, OrderErrors) {
  VecWriter out;
  auto builder = FstBuilder::create(out, 0);
  ASSERT_TRUE(builder.has_value());
  ASSERT_TRUE(builder->insert(bytes_of("b"), 0).has_value());

  auto duplicate = builder->insert(bytes_of("b"), 1);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().kind(), FstError::Kind::DuplicateKey);
  EXPECT_EQ(duplicate.error().text(), "Error inserting duplicate key: b.");

  auto earlier = builder->insert(bytes_of("a"), 1);
  ASSERT_FALSE(earlier.has_value());
  EXPECT_EQ(earlier.error().kind(), FstError::Kind::OutOfOrder);
  EXPECT_EQ(earlier.error().text(),
            "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
            "inserted in lexicographic order.");
  EXPECT_EQ(earlier.error().debug(), "Fst(" + earlier.error().text() + ")");

  // A key that is not UTF-8 is shown as its byte values.
  const std::vector<uint8_t> binary = {0x00, 0xFF};
  auto binary_error = builder->insert(binary, 1);
  ASSERT_FALSE(binary_error.has_value());
  EXPECT_EQ(binary_error.error().text(),
            "Error inserting out-of-order key: [0, 255]. (Previous key was b.) Keys must be\n"
            "inserted in lexicographic order.");

  // The failed inserts changed nothing: building goes on.
  ASSERT_TRUE(builder->insert(bytes_of("ba"), 7).has_value());
  ASSERT_TRUE(std::move(*builder).finish().has_value());
  const Fst fst = testing::open_fst(std::move(out).take());
  EXPECT_EQ(fst.len(), 2u);
  EXPECT_EQ(fst.get(bytes_of("b")).value(), 0u);
  EXPECT_EQ(fst.get(bytes_of("ba")).value(), 7u);
}

TEST(FstBuilderTest, WriterFailuresAreIoErrors) {
  auto log = std::make_shared<korvane::testing::WriterLog>();
  korvane::testing::MemoryWriter out(log);
  auto builder = FstBuilder::create(out, 0);
  ASSERT_TRUE(builder.has_value());
  ASSERT_TRUE(builder->insert(bytes_of("a"), 1).has_value());
  log->fail_next_write = IoError(IoErrorKind::StorageFull, "disk full");
  auto finished = std::move(*builder).finish();
  ASSERT_FALSE(finished.has_value());
  ASSERT_EQ(finished.error().kind(), FstError::Kind::Io);
  EXPECT_EQ(finished.error().text(), "disk full");
  EXPECT_EQ(finished.error().debug(), "Io(" + IoError(IoErrorKind::StorageFull, "disk full").debug() + ")");
}

TEST(FstBuilderTest, KeyAfterItsPrefixIsAccepted) {
  const Fst fst = testing::open_fst(build_fst({{"a", 3}, {"ab", 9}}));
  EXPECT_EQ(fst.get(bytes_of("a")).value(), 3u);
  EXPECT_EQ(fst.get(bytes_of("ab")).value(), 9u);
}

// A root of n one-byte keys: from 33 transitions on it carries the 256-byte
// index; from 64 on the count needs its own byte, and 256 is stored as 1.
TEST(FstBuilderTest, WideNodes) {
  struct Case {
    size_t ntrans;
    size_t root_size;
    bool has_count_byte;
  };
  // Output, delta and input one byte each per transition, then the index,
  // pack byte, count byte and state byte.
  const std::vector<Case> cases = {
      {32, 32 * 3 + 2, false}, {33, 33 * 3 + 256 + 2, false}, {63, 63 * 3 + 256 + 2, false},
      {64, 64 * 3 + 256 + 3, true}, {255, 255 * 3 + 256 + 3, true}, {256, 256 * 3 + 256 + 3, true},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, uint64_t>> entries;
    for (size_t b = 0; b < c.ntrans; ++b) entries.push_back({std::string(1, static_cast<char>(b)), b});
    const std::vector<uint8_t> bytes = build_fst(entries);
    ASSERT_EQ(bytes.size(), 16 + c.root_size + 16) << c.ntrans;
    const uint64_t root = u64_at(bytes, bytes.size() - 8);
    if (c.has_count_byte) {
      EXPECT_EQ(bytes[root], 0x00) << c.ntrans;
      EXPECT_EQ(bytes[root - 1], c.ntrans == 256 ? 1 : c.ntrans) << c.ntrans;
    } else {
      EXPECT_EQ(bytes[root], c.ntrans) << c.ntrans;
    }
    const Fst fst = testing::open_fst(bytes);
    const Node node = fst.root().value();
    EXPECT_EQ(node.ntrans(), c.ntrans);
    for (size_t b = 0; b < 256; ++b) {
      const uint8_t key = static_cast<uint8_t>(b);
      const auto found = fst.get(std::span<const uint8_t>(&key, 1)).value();
      if (b < c.ntrans) {
        EXPECT_EQ(found, b) << c.ntrans << " " << b;
      } else {
        EXPECT_FALSE(found.has_value()) << c.ntrans << " " << b;
      }
    }
  }
}

// Registry: a node evicted from its bucket is written again when it recurs,
// but equal nodes met while still remembered are shared.
TEST(FstBuilderTest, SharedSuffixesAreWrittenOnce) {
  std::vector<std::pair<std::string, uint64_t>> shared;
  std::vector<std::pair<std::string, uint64_t>> distinct;
  for (char c = 'a'; c <= 'z'; ++c) {
    shared.push_back({std::string(1, c) + "suffix", 0});
    distinct.push_back({std::string(1, c) + std::string(6, c), 0});
  }
  EXPECT_LT(build_fst(shared).size() * 3, build_fst(distinct).size());
}

}  // namespace
}  // namespace korvane::fst
