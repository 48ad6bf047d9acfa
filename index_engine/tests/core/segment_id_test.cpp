/*
 * Checks that a 16-byte segment id and its text forms convert into each other, that bad texts are
 * refused with an exact message, and that random ids are distinct. One fixed id is the expected
 * value for formatting and parsing alike, so both directions are held to the same bytes.
 */
#include "index_engine/core/segment_id.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace korvane {
namespace {

const SegmentId kSample(SegmentId::Bytes{0x0d, 0x9f, 0x3c, 0x1e, 0x5b, 0x2a, 0x4c, 0x7d, 0x9e, 0x8f, 0x1a, 0x2b, 0x3c,
                                         0x4d, 0x5e, 0x6f});

TEST(SegmentIdTest, TextForms) {
  EXPECT_EQ(kSample.uuid_string(), "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f");
  EXPECT_EQ(kSample.hyphenated_string(), "0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f");
  EXPECT_EQ(kSample.short_uuid_string(), "0d9f3c1e");
  EXPECT_EQ(kSample.debug(), "Seg(\"0d9f3c1e\")");
}

TEST(SegmentIdTest, RandomIdsAreDistinctVersionFourIds) {
  std::unordered_set<SegmentId> seen;
  for (int i = 0; i < 200; ++i) {
    const SegmentId id = SegmentId::generate_random();
    const std::string digits = id.uuid_string();
    ASSERT_EQ(digits.size(), 32u);
    // Each byte gives two hex digits. Digit 12 is the high half of byte 6, which holds the UUID
    // version, and digit 16 is the high half of byte 8, whose two top bits are 10, leaving only 8,
    // 9, a or b.
    EXPECT_EQ(digits[12], '4') << digits;
    EXPECT_NE(std::string("89ab").find(digits[16]), std::string::npos) << digits;
    // The insert reports false for an id already in the set, so a repeat among the 200 fails here.
    EXPECT_TRUE(seen.insert(id).second) << digits;
  }
}

TEST(SegmentIdTest, ParsesTheThreeFormsInEitherCase) {
  const char* const accepted[] = {
      "0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f",
      "0D9F3C1E-5B2A-4C7D-9E8F-1A2B3C4D5E6F",
      "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f",
      "0D9f3C1e5b2A4c7d9E8f1a2b3c4d5e6F",
      "urn:uuid:0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f",
      "urn:uuid:0D9F3C1E-5B2A-4C7D-9E8F-1A2B3C4D5E6F",
  };
  for (const char* text : accepted) {
    auto id = SegmentId::parse(text);
    ASSERT_TRUE(id) << text << ": " << id.error();
    EXPECT_EQ(*id, kSample) << text;
  }
}

TEST(SegmentIdTest, RefusesOtherTextsWithADescription) {
  struct Case {
    const char* text;
    const char* description;
  };
  // Groups are counted from zero and characters from one: the short "9e8" is the fourth group but
  // is reported as group 3, while the `g` at index 7 is reported at 8. The prefix counts too, so
  // the final `x` is at 9 + 36 = 45. After the prefix only the hyphenated form is accepted.
  const Case cases[] = {
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6", "invalid length: expected length 32 for simple format, found 31"},
      {"0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f0", "invalid length: expected length 32 for simple format, found 33"},
      {"0d9f3c1e-5b2a-4c7d-9e8f1a2b3c4d5e6f", "invalid group count: expected 5, found 4"},
      {"0d9f3c1e-5b2a-4c7d-9e8-f1a2b3c4d5e6f", "invalid group length in group 3: expected 4, found 3"},
      {"0d9f3c1g-5b2a-4c7d-9e8f-1a2b3c4d5e6f",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 8"},
      {"{0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f}",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{` at 1"},
      {"urn:uuid:0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f", "invalid group count: expected 5, found 1"},
      {"urn:uuid:0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6x",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 45"},
  };
  for (const Case& c : cases) {
    auto id = SegmentId::parse(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error(), c.description) << c.text;
  }
}

TEST(SegmentIdTest, OrdersByBytes) {
  SegmentId::Bytes low{};
  SegmentId::Bytes high{};
  // The two ids differ at both ends, 0 against 1 in the first byte and 0xff against 0 in the last.
  // The low one sorts first only if the first byte weighs most.
  high[0] = 1;
  low[15] = 0xff;
  EXPECT_LT(SegmentId(low), SegmentId(high));
  EXPECT_EQ(SegmentId::parse(kSample.hyphenated_string()).value(), kSample);
}

}  // namespace
}  // namespace korvane
