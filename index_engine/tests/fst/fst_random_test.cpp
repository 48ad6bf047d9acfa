/*
 * Builds one large transducer from random keys and checks its lookups, full stream and bounded
 * streams against a std::map holding the same pairs. The suite creates both once and the tests
 * only read them, so they can run in any order. The map can serve as the model for streams because
 * std::string compares its characters as unsigned bytes, which puts \xC3 and \xFF after the
 * letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index_engine/fst/fst_stream.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::bytes_of;
using testing::text_of;

// Keys from a small alphabet so that prefixes and suffixes are shared a lot,
// with a few bytes outside the common inputs.
std::string random_key(std::mt19937_64& rng) {
  static constexpr char kAlphabet[] = "abcdeton/.\x01\xC3\xFF";
  // Lengths run from 0 to 11, so the empty key can be drawn too.
  const size_t len = rng() % 12;
  std::string key;
  // sizeof counts the literal's closing zero byte; the minus one keeps it from being drawn.
  for (size_t i = 0; i < len; ++i) key.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
  return key;
}

class FstRoundTripTest : public ::testing::Test {
 protected:
  // Built once for the suite: building 100,000 keys under the sanitizers
  // is the slow part.
  static void SetUpTestSuite() {
    std::mt19937_64 rng(42);
    // The loop runs until 100,000 distinct keys are in. A key drawn twice keeps its first value,
    // since emplace does not overwrite.
    expected_ = new std::map<std::string, uint64_t>();
    while (expected_->size() < 100'000) expected_->emplace(random_key(rng), rng() % 1'000'000'000'000);
    // Copied out of the map, so the entries reach build_fst sorted and without duplicates.
    std::vector<std::pair<std::string, uint64_t>> entries(expected_->begin(), expected_->end());
    fst_ = new Fst(testing::open_fst(testing::build_fst(entries)));
  }
  static void TearDownTestSuite() {
    delete expected_;
    delete fst_;
  }

  static inline std::map<std::string, uint64_t>* expected_ = nullptr;
  static inline Fst* fst_ = nullptr;
};

TEST_F(FstRoundTripTest, LookupsMatchTheSortedMap) {
  EXPECT_EQ(fst_->len(), expected_->size());
  for (const auto& [key, value] : *expected_) ASSERT_EQ(fst_->get(bytes_of(key)).value(), value) << key;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20'000; ++i) {
    // Two draws joined give up to 22 bytes. A key longer than 11 bytes cannot be in the map, so
    // this mixes misses that may run past a stored key with hits on short ones.
    const std::string key = random_key(rng) + random_key(rng);
    const auto it = expected_->find(key);
    const auto got = fst_->get(bytes_of(key)).value();
    if (it == expected_->end()) {
      ASSERT_FALSE(got.has_value()) << key;
    } else {
      ASSERT_EQ(got, it->second) << key;
    }
  }
}

TEST_F(FstRoundTripTest, FullStreamMatchesTheSortedMap) {
  FstStream stream = fst_->range().into_stream().value();
  auto it = expected_->begin();
  while (stream.advance().value()) {
    ASSERT_NE(it, expected_->end());
    ASSERT_EQ(text_of(stream.key()), it->first);
    ASSERT_EQ(stream.output(), it->second);
    ++it;
  }
  // Catches a stream that ends early; the check inside the loop catches one that runs too long.
  EXPECT_EQ(it, expected_->end());
}

TEST_F(FstRoundTripTest, RangesMatchTheSortedMap) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 40; ++i) {
    const std::string low = random_key(rng);
    const std::string high = random_key(rng);
    const bool low_inclusive = rng() % 2 == 0;
    const bool high_inclusive = rng() % 2 == 0;
    FstStreamBuilder builder = fst_->range();
    low_inclusive ? builder.ge(bytes_of(low)) : builder.gt(bytes_of(low));
    high_inclusive ? builder.le(bytes_of(high)) : builder.lt(bytes_of(high));
    FstStream stream = builder.into_stream().value();

    auto it = low_inclusive ? expected_->lower_bound(low) : expected_->upper_bound(low);
    // The first key past the range: an inclusive bound steps over a key equal to high, an
    // exclusive one stops on it.
    const auto end = high_inclusive ? expected_->upper_bound(high) : expected_->lower_bound(high);
    size_t count = 0;
    while (stream.advance().value()) {
      // When low is above high, `it` can already lie behind `end` and would never equal it, so low
      // <= high is checked as well: a reversed range must give no key.
      ASSERT_TRUE(it != expected_->end() && it != end && low <= high) << low << " .. " << high;
      ASSERT_EQ(text_of(stream.key()), it->first);
      ASSERT_EQ(stream.output(), it->second);
      ++it;
      ++count;
    }
    // Equal bounds are left out: with both exclusive and the key present, `it` starts one past
    // `end`, and the two differ although the stream is rightly empty.
    if (low < high) {
      EXPECT_EQ(it, end) << low << " .. " << high << " after " << count;
    }
  }
}

}  // namespace
}  // namespace korvane::fst
