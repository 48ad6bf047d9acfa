/*
 * Checks the two forms of a facet and the tokens made from it. The text form starts with a slash,
 * separates segments with slashes and escapes with backslashes; the encoded form joins the
 * segments with U+0000 and needs no escapes. The tokenizer works on the encoded form and yields
 * the root and then each longer prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/schema/facet.h"
#include "index_engine/tests/tokenizer/token_test_util.h"
#include "index_engine/tokenizer/facet_tokenizer.h"

namespace korvane {
namespace {

using namespace std::string_literals;

TEST(FacetTest, TextFormReadAndWritten) {
  struct Case {
    std::string text;
    std::string encoded;
    std::string written;  // the text form written back
  };
  // The text /a\/b is the single segment a/b, while /a/b is two segments. The s suffix keeps
  // U+0000 in a literal, which would otherwise end there.
  const std::vector<Case> cases = {
      {"/", ""s, "/"},
      {"/a/b", "a\0b"s, "/a/b"},
      {"/a\\/b", "a/b"s, "/a\\/b"},
      {"/a\\\\b", "a\\b"s, "/a\\\\b"},
      {"/a//b", "a\0\0b"s, "/a//b"},
      {"/a/", "a\0"s, "/a/"},
      {"/a\\", "a"s, "/a"},  // a final backslash is dropped
      {"/\\x\\y", "xy"s, "/xy"},
      {"/\u00e9t\u00e9/\\\u00e0", "\u00e9t\u00e9\0\u00e0"s, "/\u00e9t\u00e9/\u00e0"},
      {"/a\0b"s, "a\0b"s, "/a/b"},  // U+0000 becomes a separator
  };
  for (const Case& c : cases) {
    auto facet = Facet::from_text(c.text);
    ASSERT_TRUE(facet) << c.text;
    EXPECT_EQ(facet->encoded(), c.encoded) << c.text;
    EXPECT_EQ(facet->to_string(), c.written) << c.text;
    // The written text may differ from the input, as /\x\y becomes /xy, but reading it again must
    // give the same facet.
    EXPECT_EQ(Facet::from_text(facet->to_string()), facet) << c.text;
  }
}

TEST(FacetTest, TextWithoutLeadingSlashIsRefused) {
  for (std::string text : {"a/b", "", " /a"}) {
    auto facet = Facet::from_text(text);
    ASSERT_FALSE(facet) << text;
    EXPECT_EQ(facet.error().text, text);
  }
  EXPECT_EQ(FacetParseError{"a/b"}.display(), "Failed to parse the facet string: 'a/b'");
}

TEST(FacetTest, EncodedSegmentsWithSlashesAndBackslashesRoundTrip) {
  const Facet facet = Facet::from_encoded("x/y\0z\\w"s);
  EXPECT_EQ(facet.to_string(), "/x\\/y/z\\\\w");
  EXPECT_EQ(Facet::from_text(facet.to_string()), facet);
  EXPECT_EQ(facet.debug(), "Facet(/x\\/y/z\\\\w)");
  EXPECT_TRUE(Facet::root().is_root());
  EXPECT_EQ(Facet::root().debug(), "Facet(/)");
}

TEST(FacetTokenizerTest, YieldsEveryAncestor) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // The root is the empty token, so the two segments of /x/y give three tokens.
  const std::vector<Case> cases = {
      {"/", {""}},
      {"/x", {"", "x"}},
      {"/x/y", {"", "x", "x\0y"s}},
      {"/a/b/c", {"", "a", "a\0b"s, "a\0b\0c"s}},
  };
  for (const Case& c : cases) {
    const Facet facet = *Facet::from_text(c.text);
    auto stream = FacetTokenizer{}.box_token_stream(facet.encoded());
    const auto tokens = testing::drain(*stream);
    EXPECT_EQ(testing::texts(tokens), c.tokens) << c.text;
    for (const Token& token : tokens) {
      EXPECT_EQ(token.offset_from, 0u);
      // All tokens share one position, the largest size_t, rather than being numbered 0, 1, 2.
      EXPECT_EQ(token.position, std::numeric_limits<size_t>::max());
    }
    // An exhausted stream must stay exhausted.
    EXPECT_FALSE(stream->advance());
  }
}

}  // namespace
}  // namespace korvane
