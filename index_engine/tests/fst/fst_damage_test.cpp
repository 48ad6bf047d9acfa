#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "index_engine/common/little_endian.h"
#include "index_engine/fst/fst_stream.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::build_fst;
using testing::bytes_of;

using Entries = std::vector<std::pair<std::string, uint64_t>>;

Entries sample_entries() {
  std::vector<std::pair<std::string, uint64_t>> entries = {{"", 3}};
  // A wide node (with its index), explicit inputs, shared suffixes, outputs
  // of several sizes.
  for (int b = 0; b < 40; ++b) entries.push_back({std::string("k") + static_cast<char>(0x30 + b), uint64_t(b) << b});
  for (const char* key : {"x\x01\x02", "xa", "xab", "yab", "zab", "zz\xFF"}) entries.push_back({key, 1000});
  return entries;
}

// Every key from `low` up, or none when the stream fails (by error or by
// running past any plausible number of keys).
std::optional<Entries> stream_from(const Fst& fst, const std::string& low) {
  auto stream = fst.range().ge(bytes_of(low)).into_stream();
  if (!stream) return std::nullopt;
  Entries keys;
  for (;;) {
    auto advanced = stream->advance();
    if (!advanced) return std::nullopt;
    if (!*advanced) return keys;
    if (keys.size() > 100'000) return std::nullopt;
    keys.emplace_back(testing::text_of(stream->key()), stream->output());
  }
}

// Whatever the damage, reading stays inside the bytes (the sanitizers
// watch), and what a read returns is an error or an answer that agrees with
// every other answer: a stream gives its keys in strictly increasing order;
// a lookup that finds a value finds what the full stream gives for that key,
// and a streamed key never looks up to another value; a stream from a lower
// bound gives the tail of the full stream.
void exercise(const std::vector<uint8_t>& bytes, const Entries& entries) {
  auto fst = Fst::open(OwnedBytes::from_vec(bytes));
  if (!fst) return;
  const std::optional<Entries> all = stream_from(*fst, "");
  if (all) {
    for (size_t i = 1; i < all->size(); ++i) {
      ASSERT_LT((*all)[i - 1].first, (*all)[i].first) << "keys out of order at " << i;
    }
    for (const auto& [key, value] : *all) {
      auto got = fst->get(bytes_of(key));
      if (got && *got) {
        ASSERT_EQ(**got, value) << "streamed key " << key;
      }
    }
  }
  std::vector<std::string> probes = {"k5zzz", "k", "x", "zz", "zz\xFF\xFF"};
  for (const auto& entry : entries) probes.push_back(entry.first);
  for (const std::string& key : probes) {
    auto got = fst->get(bytes_of(key));
    if (!got || !*got || !all) continue;
    const auto found = std::find_if(all->begin(), all->end(), [&](const auto& e) { return e.first == key; });
    ASSERT_NE(found, all->end()) << "looked-up key " << key << " is not streamed";
    EXPECT_EQ(found->second, **got) << key;
  }
  for (const char* low : {"k", "k5", "xa", "zzz"}) {
    const std::optional<Entries> tail = stream_from(*fst, low);
    if (!tail || !all) continue;
    const auto first = std::find_if(all->begin(), all->end(), [&](const auto& e) { return e.first >= low; });
    ASSERT_EQ(*tail, Entries(first, all->end())) << "stream from " << low;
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
      SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
      exercise(bytes, entries);
      if (HasFailure()) return;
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
    SCOPED_TRACE("kept " + std::to_string(keep));
    exercise(bytes, entries);
    if (HasFailure()) return;
  }
}

TEST(FstDamageTest, RootOutsideTheNodesFails) {
  const std::vector<uint8_t> good = build_fst({{"a", 1}, {"b", 2}});
  for (uint64_t root : {uint64_t{5}, uint64_t{15}, uint64_t(good.size() - 16), uint64_t(good.size() + 100),
                        ~uint64_t{0}}) {
    std::vector<uint8_t> bytes = good;
    store_u64_le(root, bytes.data() + bytes.size() - 8);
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

// The sample's node after "k": 40 transitions (inputs '0' to 'W'), so an
// index of 256 transition numbers by input lies below its pack byte, and
// input i below the index. Returns the node's state byte address.
uint64_t wide_node_addr(const std::vector<uint8_t>& bytes) {
  const Fst fst = testing::open_fst(bytes);
  const Node root = *fst.root();
  const auto k = root.find_input('k');
  EXPECT_TRUE(k && *k);
  const uint64_t addr = root.transition(**k).addr;
  EXPECT_EQ(bytes[addr], 40);  // AnyTrans, 40 transitions in the state byte
  return addr;
}

TEST(FstDamageTest, DamagedWideNodesAreReportedWhereTheFormatShowsIt) {
  const std::vector<uint8_t> good = build_fst(sample_entries());
  const uint64_t addr = wide_node_addr(good);
  const uint64_t index = addr - 1 - 256;  // entry for input b at index + b
  const uint64_t inputs_top = index;      // input i at inputs_top - 1 - i
  ASSERT_EQ(good[index + '5'], 5);
  ASSERT_EQ(good[inputs_top - 1 - 5], '5');

  {
    // The index sends '5' to the transition of '7'.
    std::vector<uint8_t> bytes = good;
    bytes[index + '5'] = 7;
    const Fst fst = testing::open_fst(bytes);
    auto got = fst.get(bytes_of("k5"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), FstError::Kind::Format);
    EXPECT_EQ(*fst.get(bytes_of("k7")), std::optional<uint64_t>(uint64_t{7} << 7));
  }
  {
    // The index hides '5': a lookup cannot tell and answers absent, but a
    // stream from "k5" sees the transition the index hid.
    std::vector<uint8_t> bytes = good;
    bytes[index + '5'] = 255;
    const Fst fst = testing::open_fst(bytes);
    auto hidden = fst.get(bytes_of("k5"));
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(*hidden, std::nullopt);
    auto stream = fst.range().ge(bytes_of("k5")).into_stream();
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind(), FstError::Kind::Format);
  }
  {
    // Inputs '5' and '6' swapped: a stream stops where the order breaks.
    std::vector<uint8_t> bytes = good;
    std::swap(bytes[inputs_top - 1 - 5], bytes[inputs_top - 1 - 6]);
    const Fst fst = testing::open_fst(bytes);
    auto stream = fst.range().ge(bytes_of("k")).into_stream();
    ASSERT_TRUE(stream.has_value());
    std::vector<std::string> keys;
    FstResult<bool> advanced = true;
    while ((advanced = stream->advance()) && *advanced) keys.push_back(testing::text_of(stream->key()));
    ASSERT_FALSE(advanced.has_value());
    EXPECT_EQ(advanced.error().kind(), FstError::Kind::Format);
    EXPECT_EQ(keys, (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k6"}));
  }
}

}  // namespace
}  // namespace korvane::fst
