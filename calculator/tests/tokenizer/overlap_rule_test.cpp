// The overlap rules of tokens and highlight spans, held against the rule as
// written: a new range is refused when its start or its last position lies
// inside any earlier range. Long random sequences of ranges (nested,
// touching, empty, reversed, past the line's end) interleaved with the list
// edits of the pipeline must give the same answers and the same lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/highlight_spans.h"
#include "calculator/tokenizer/line_tokenizer.h"

namespace tallivore {
namespace {

struct OverlapRange {
  size_t start, end;
};

bool overlap_rule_refuses(const std::vector<OverlapRange>& earlier, size_t start, size_t end) {
  for (const auto& r : earlier)
    if ((r.start <= start && start < r.end) || (r.start < end && end <= r.end)) return true;
  return false;
}

// Short ranges mostly, so that they nest and touch often; now and then a
// long one, an empty one or a reversed one.
OverlapRange random_overlap_range(std::mt19937& random, size_t length) {
  std::uniform_int_distribution<size_t> position(0, length);
  std::uniform_int_distribution<size_t> width(0, 4);
  std::uniform_int_distribution<int> shape(0, 9);
  const size_t start = position(random);
  switch (shape(random)) {
    case 0: return {start, position(random)};  // any, reversed included
    case 1: return {start, start};
    default: return {start, std::min(length, start + 1 + width(random))};
  }
}

TEST(OverlapRule, TokensAreRefusedExactlyAsTheRuleSays) {
  const CalcEngine engine = testing::tokenizer_engine();
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    CalcSession session;
    session.load_text(std::string(40, 'x'));
    LineTokenizer tokenizer(engine, session);
    std::vector<OverlapRange> model;
    std::vector<bool> model_valued;
    for (int step = 0; step < 60; ++step) {
      const auto [start, end] = random_overlap_range(random, 40);
      const bool valued = random() % 3 != 0;
      const bool refused = overlap_rule_refuses(model, start, end);
      std::optional<TokenValue> value;
      if (valued) value = TokenValue::Number{1};
      ASSERT_EQ(tokenizer.add_token(start, end, std::move(value), "x"), !refused)
          << "seed " << seed << " step " << step << ": " << start << "-" << end;
      if (!refused) {
        model.push_back({start, end});
        model_valued.push_back(valued);
      }
      // As the month and regex stages end: the tokens without a value give
      // their ranges back.
      if (step == 30) {
        tokenizer.drop_valueless_and_sort();
        std::vector<OverlapRange> kept;
        for (size_t i = 0; i < model.size(); ++i)
          if (model_valued[i]) kept.push_back(model[i]);
        model = kept;
        model_valued.assign(model.size(), true);
      }
    }
    std::multiset<std::pair<size_t, size_t>> taken, expected;
    for (const auto& info : tokenizer.token_infos) taken.insert({info->start, info->end});
    for (const auto& r : model) expected.insert({r.start, r.end});
    EXPECT_EQ(taken, expected) << "seed " << seed;
  }
}

// The span list as the rule writes it, for comparison.
struct OverlapSpanModel {
  explicit OverlapSpanModel(const HighlightSpanList& list) : char_map(list.char_map()) {}

  size_t to_char(size_t byte, size_t chars) const {
    if (byte < char_map.size()) return char_map[byte];
    return byte == char_map.size() ? chars : 0;
  }

  void add_span(size_t start, size_t end, uint8_t kind, size_t chars) {
    if (start >= end) return;
    const size_t from = to_char(start, chars), to = to_char(end, chars);
    for (const auto& s : spans)
      if ((s.start <= from && from < s.end) || (s.start < to && to <= s.end)) return;
    spans.push_back({from, to, kind});
  }

  void add_token_span(size_t start, size_t end, uint8_t kind, size_t chars) {
    const size_t from = to_char(start, chars), to = to_char(end, chars);
    size_t first = spans.size(), last = spans.size();
    for (size_t i = 0; i < spans.size() && first == spans.size(); ++i)
      if (spans[i].start == from) first = i;
    for (size_t i = 0; i < spans.size() && last == spans.size(); ++i)
      if (spans[i].end == to) last = i;
    if (first == spans.size() || last == spans.size() || last + 1 < first) return;
    if (last >= first) spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(first),
                                   spans.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(first), HighlightSpan{from, to, kind});
  }

  std::vector<size_t> char_map;
  std::vector<HighlightSpan> spans;
};

TEST(OverlapRule, SpansAreRefusedAndReplacedExactlyAsTheRuleSays) {
  // Characters of one to four bytes, so byte and character positions differ.
  std::string line;
  for (int i = 0; i < 6; ++i) line += "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ";
  const size_t chars = 30;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    HighlightSpanList list(line);
    OverlapSpanModel model(list);
    for (int step = 0; step < 80; ++step) {
      const auto [start, end] = random_overlap_range(random, line.size() + 2);
      const auto kind = static_cast<uint8_t>(random() % 10);
      const int action = static_cast<int>(random() % 10);
      if (action < 6) {
        list.add_span(RegexGroup{start, end, {}}, static_cast<SpanKind>(kind));
        model.add_span(start, end, kind, chars);
      } else if (action < 9) {
        // A token span over the bytes of existing span ends, so that it
        // replaces spans now and then.
        const auto& spans = model.spans;
        size_t from = start, to = end;
        if (!spans.empty()) {
          const auto& a = spans[random() % spans.size()];
          const auto& b = spans[random() % spans.size()];
          const auto byte_of = [&](size_t character) {
            for (size_t byte = 0; byte < model.char_map.size(); ++byte)
              if (model.char_map[byte] == character) return byte;
            return model.char_map.size();
          };
          from = byte_of(a.start);
          to = byte_of(b.end);
        }
        list.add_token_span(from, to, static_cast<SpanKind>(kind));
        model.add_token_span(from, to, kind, chars);
      } else {
        list.sort();
        std::stable_sort(model.spans.begin(), model.spans.end(),
                         [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });
      }
      ASSERT_EQ(list.spans(), model.spans) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace tallivore
