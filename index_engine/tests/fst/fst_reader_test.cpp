/*
 * Checks opening, single lookups and range streams on transducers small enough to write out by
 * hand. Most come from build_fst; others are laid out or edited byte by byte to reach the version
 * in the first 8 bytes and the root address in the last 8. A stream starts as a builder from
 * range(), takes its bounds, and becomes a stream through into_stream(); advance() must then
 * return true before key() and output() are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "index_engine/fst/fst.h"
#include "index_engine/fst/fst_stream.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::build_fst;
using testing::bytes_of;
using testing::open_fst;
using testing::text_of;

// Zeros except for two little-endian numbers: version 3, say, becomes the bytes 3, 0, 0 and so on.
// The size must be at least 16, or the two fields overlap, and below 8 the index size - 8 wraps
// around.
std::vector<uint8_t> raw(uint64_t version, size_t size, uint64_t root) {
  std::vector<uint8_t> bytes(size, 0);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(version >> (8 * i));
    bytes[size - 8 + i] = static_cast<uint8_t>(root >> (8 * i));
  }
  return bytes;
}

FstError open_error(std::vector<uint8_t> bytes) {
  auto fst = Fst::open(OwnedBytes::from_vec(std::move(bytes)));
  EXPECT_FALSE(fst.has_value());
  // If the bytes open after all, the check above has already failed the test; the stand-by error
  // only avoids reading an error that is not there.
  return fst ? FstError::format() : fst.error();
}

TEST(FstOpenTest, RejectsWhatIsNoTransducer) {
  // One byte short of the 32 that open in NodelessTransducerHoldsTheEmptyKey.
  EXPECT_EQ(open_error(std::vector<uint8_t>(31, 0)).kind(), FstError::Kind::Format);
  // Root address 0 opens at a length of 32 in the next test; one byte more and it is refused,
  // though the version is a good one.
  EXPECT_EQ(open_error(raw(2, 33, 0)).kind(), FstError::Kind::Format);
  // Length and root are those of a transducer that opens, so the version alone causes this error,
  // and the text has to name both versions.
  const FstError mismatch = open_error(raw(3, 32, 0));
  ASSERT_EQ(mismatch.kind(), FstError::Kind::VersionMismatch);
  EXPECT_TRUE(mismatch.text().starts_with("Error opening FST: expected API version 2, got API version 3.\n"))
      << mismatch.text();
  EXPECT_EQ(FstError::format().text(),
            "Error opening FST: An unknown error occurred. This usually means you're trying\n"
            "to read data that isn't actually an encoded FST.");
  EXPECT_EQ(FstError::format().debug(), "Fst(" + FstError::format().text() + ")");
}

TEST(FstOpenTest, NodelessTransducerHoldsTheEmptyKey) {
  for (uint64_t version : {1, 2}) {
    std::vector<uint8_t> bytes = raw(version, 32, 0);
    // The key count sits in the 8 bytes before the root address, here at 32 - 16 = 16. It is
    // little-endian, so setting its first byte makes it 1.
    bytes[16] = 1;  // one key
    const Fst fst = open_fst(bytes);
    EXPECT_EQ(fst.len(), 1u);
    EXPECT_EQ(fst.get({}).value(), 0u);
    EXPECT_FALSE(fst.get(bytes_of("a")).value().has_value());
    auto stream = fst.range().into_stream().value();
    ASSERT_TRUE(stream.advance().value());
    EXPECT_TRUE(stream.key().empty());
    EXPECT_FALSE(stream.advance().value());
  }
}

// Different ways to miss: "x" and the empty key end on nodes that are not final, while "xyz" needs
// a transition after "xy" that does not exist.
TEST(FstGetTest, PrefixOfAKeyIsAbsent) {
  const Fst fst = open_fst(build_fst({{"xy", 4}, {"xz", 5}}));
  EXPECT_FALSE(fst.get(bytes_of("x")).value().has_value());
  EXPECT_FALSE(fst.get({}).value().has_value());
  EXPECT_FALSE(fst.get(bytes_of("xyz")).value().has_value());
  EXPECT_EQ(fst.get(bytes_of("xz")).value(), 5u);
}

// A version 1 transducer has no index even on wide nodes: inputs are scanned.
TEST(FstGetTest, VersionOneWideNodeIsScanned) {
  // One-byte keys make the root the only wide node, so removing its index alone brings the whole
  // buffer into the version 1 layout. The keys run from 'A' to 'h'.
  std::vector<std::pair<std::string, uint64_t>> entries;
  for (int b = 0; b < 40; ++b) entries.push_back({std::string(1, static_cast<char>('A' + b)), uint64_t(b) * 3});
  std::vector<uint8_t> bytes = build_fst(entries);
  // The root is the last node: cut its index (the 256 bytes below its pack
  // byte); deltas count from its first byte, which does not move.
  const uint64_t root = testing::u64_at(bytes, bytes.size() - 8);
  bytes.erase(bytes.begin() + static_cast<long>(root - 1 - 256), bytes.begin() + static_cast<long>(root - 1));
  // The low byte of the little-endian version field; the other seven are zero already.
  bytes[0] = 1;
  // The root address names the node's state byte, which lies above the cut and moved down with it,
  // so the last 8 bytes must be rewritten to match.
  const uint64_t new_root = root - 256;
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<uint8_t>(new_root >> (8 * i));
  const Fst fst = open_fst(bytes);
  EXPECT_EQ(fst.version(), 1u);
  for (const auto& [key, value] : entries) EXPECT_EQ(fst.get(bytes_of(key)).value(), value) << key;
  // 'z' lies past the last input 'h', so the scan goes through the inputs without a match.
  EXPECT_FALSE(fst.get(bytes_of("z")).value().has_value());
}

// One row of a bounds table. The bounds are a function on the builder, so that a row can set none,
// chain several or set the same one twice; expected lists the keys in stream order.
struct RangeCase {
  const char* name;
  std::function<void(FstStreamBuilder&)> bounds;
  std::vector<std::string> expected;
};

std::vector<std::pair<std::string, uint64_t>> stream_all(const Fst& fst, const RangeCase& c) {
  FstStreamBuilder builder = fst.range();
  // Bounds go in by reference and before into_stream(), which fixes them for the stream made from
  // this builder.
  c.bounds(builder);
  FstStream stream = builder.into_stream().value();
  std::vector<std::pair<std::string, uint64_t>> got;
  while (stream.advance().value()) got.push_back({text_of(stream.key()), stream.output()});
  EXPECT_FALSE(stream.advance().value()) << "an ended stream stays ended";
  return got;
}

std::vector<std::string> keys_of(const std::vector<std::pair<std::string, uint64_t>>& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  return keys;
}

// "a" is a prefix of "ab", so "gt a" has to drop a node's own key yet still go on to the keys
// below it. "ge aa" names an absent key between the two and starts at "ab". Bounds that cross, as
// in "ge b le a", give an empty stream and no error.
TEST(FstStreamTest, Bounds) {
  const Fst fst = open_fst(build_fst({{"a", 0}, {"ab", 1}, {"b", 2}}));
  const std::vector<RangeCase> cases = {
      {"open", [](auto&) {}, {"a", "ab", "b"}},
      {"ge a", [](auto& b) { b.ge(bytes_of("a")); }, {"a", "ab", "b"}},
      {"gt a", [](auto& b) { b.gt(bytes_of("a")); }, {"ab", "b"}},
      {"lt ab", [](auto& b) { b.lt(bytes_of("ab")); }, {"a"}},
      {"le ab", [](auto& b) { b.le(bytes_of("ab")); }, {"a", "ab"}},
      {"ge aa", [](auto& b) { b.ge(bytes_of("aa")); }, {"ab", "b"}},
      {"gt c", [](auto& b) { b.gt(bytes_of("c")); }, {}},
      {"ge b le a", [](auto& b) { b.ge(bytes_of("b")).le(bytes_of("a")); }, {}},
      {"gt ab lt b", [](auto& b) { b.gt(bytes_of("ab")).lt(bytes_of("b")); }, {}},
      {"ge 0 le az", [](auto& b) { b.ge(bytes_of("0")).le(bytes_of("az")); }, {"a", "ab"}},
      {"later bound replaces", [](auto& b) { b.ge(bytes_of("b")).ge(bytes_of("ab")); }, {"ab", "b"}},
      {"le empty", [](auto& b) { b.le({}); }, {}},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(keys_of(stream_all(fst, c)), c.expected) << c.name;
  // The table compares keys only; the unbounded row is run again to compare the outputs too.
  const RangeCase all = cases[0];
  EXPECT_EQ(stream_all(fst, all), (std::vector<std::pair<std::string, uint64_t>>{{"a", 0}, {"ab", 1}, {"b", 2}}));
}

// An empty bound is a real bound, not the same as none: "gt empty" drops just the empty key, and
// "lt empty" leaves nothing, since no key sorts before it.
TEST(FstStreamTest, EmptyKeyComesFirstUnlessExcluded) {
  const Fst fst = open_fst(build_fst({{"", 7}, {"a", 1}}));
  const std::vector<RangeCase> cases = {
      {"open", [](auto&) {}, {"", "a"}},
      {"ge empty", [](auto& b) { b.ge({}); }, {"", "a"}},
      {"le empty", [](auto& b) { b.le({}); }, {""}},
      {"gt empty", [](auto& b) { b.gt({}); }, {"a"}},
      {"lt empty", [](auto& b) { b.lt({}); }, {}},
      {"lt a", [](auto& b) { b.lt(bytes_of("a")); }, {""}},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(keys_of(stream_all(fst, c)), c.expected) << c.name;
  // The empty key has an output of its own, which must come through although no transition is
  // taken to reach it.
  EXPECT_EQ(stream_all(fst, cases[0])[0].second, 7u);
}

// Holding no key differs from holding the empty key: the length is 0 and the first advance()
// already reports the end, with or without a bound.
TEST(FstStreamTest, EmptyTransducerStreamsNothing) {
  const Fst fst = open_fst(build_fst({}));
  EXPECT_EQ(fst.len(), 0u);
  auto stream = fst.range().into_stream().value();
  EXPECT_FALSE(stream.advance().value());
  auto bounded = fst.range().ge(bytes_of("a")).into_stream().value();
  EXPECT_FALSE(bounded.advance().value());
}

}  // namespace
}  // namespace korvane::fst
