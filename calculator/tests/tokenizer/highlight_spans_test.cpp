/*
 * Drives the list of coloured ranges of a line: regex groups come in as byte ranges, are mapped to
 * character positions and stored unless they overlap an earlier span. Token spans follow another
 * path and replace the spans whose outer edges they match. The list keeps insertion order until
 * sort() is called.
 */
#include "calculator/tokenizer/highlight_spans.h"

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using Spans = std::vector<HighlightSpan>;

// The third member stays empty, since these tests are about positions.
RegexGroup bytes(size_t start, size_t end) { return RegexGroup{start, end, {}}; }

TEST(HighlightSpanList, MapsBytesToCharacters) {
  // The characters take 1, 2, 3, 4 and 1 bytes, so the map has 11 entries and each byte gives the
  // index of its character. Byte 4, inside the euro sign, gives 2.
  const HighlightSpanList list("aé€😀b");
  EXPECT_EQ(list.char_map(), (std::vector<size_t>{0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4}));
}

TEST(HighlightSpanList, RefusesOverlapsAndEmptyRanges) {
  HighlightSpanList list("0123456789");
  list.add_span(bytes(2, 5), SpanKind::Number);
  list.add_span(bytes(4, 6), SpanKind::Unit);     // starts inside
  list.add_span(bytes(0, 3), SpanKind::Unit);     // ends inside
  list.add_span(bytes(6, 6), SpanKind::Unit);     // empty
  list.add_span(std::nullopt, SpanKind::Unit);    // absent
  list.add_span(bytes(5, 7), SpanKind::Operator);
  list.add_span(bytes(0, 2), SpanKind::Text);
  // Ranges are half open: 5-7 touches 2-5 and is taken. The order is still that of the calls.
  EXPECT_EQ(list.spans(), (Spans{{2, 5, 1}, {5, 7, 5}, {0, 2, 0}}));
  list.sort();
  EXPECT_EQ(list.spans(), (Spans{{0, 2, 0}, {2, 5, 1}, {5, 7, 5}}));
}

// The new span must start exactly where one span starts and end exactly where one ends. With start
// 2 and end 1 these are spans 1 and 0, neighbours in reverse, so nothing is erased and the new
// span goes in at index 1.
TEST(HighlightSpanList, TokenSpansReplaceTheSpansTheyCover) {
  const struct {
    size_t start, end;
    Spans after;
  } cases[] = {
      {0, 5, {{0, 5, 3}, {6, 8, 2}}},                // the first two become one
      {2, 5, {{0, 1, 1}, {2, 5, 3}, {6, 8, 2}}},     // one replaced in place
      {0, 8, {{0, 8, 3}}},                           // all
      {2, 1, {{0, 1, 1}, {2, 1, 3}, {2, 5, 0}, {6, 8, 2}}},  // the ending span lies just before: inserted
      {6, 1, {{0, 1, 1}, {2, 5, 0}, {6, 8, 2}}},     // it lies further before: unchanged
      {1, 5, {{0, 1, 1}, {2, 5, 0}, {6, 8, 2}}},     // no span starts there
      {0, 4, {{0, 1, 1}, {2, 5, 0}, {6, 8, 2}}},     // no span ends there
  };
  for (const auto& c : cases) {
    HighlightSpanList list("0123456789");
    list.add_span(bytes(0, 1), SpanKind::Number);
    list.add_span(bytes(2, 5), SpanKind::Text);
    list.add_span(bytes(6, 8), SpanKind::Currency);
    list.add_token_span(c.start, c.end, SpanKind::Unit);
    EXPECT_EQ(list.spans(), c.after) << c.start << "-" << c.end;
  }
}

TEST(HighlightSpanList, PositionsPastTheLineMapToZeroAndAreLogged) {
  testing::LogRecorder log;
  HighlightSpanList list("ab€");
  list.add_span(bytes(2, 5), SpanKind::Currency);  // the end of the line maps to the character count
  list.add_span(bytes(1, 9), SpanKind::Unit);
  // "ab€" has 5 bytes and 3 characters, so byte 5 maps to 3 while byte 9 maps to 0. Overlap is
  // judged after mapping, which is why 1-0 is stored next to 2-3.
  EXPECT_EQ(list.spans(), (Spans{{2, 3, 2}, {1, 0, 3}}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "9 not found in char map list, returned 0");
  EXPECT_EQ(log.lines()[0].target, "tallivore::token::ui_token");
  EXPECT_EQ(log.lines()[0].level, quelto::log::Level::Error);
}

}  // namespace
}  // namespace tallivore
