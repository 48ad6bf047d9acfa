// Reading query texts of about 100 KB with the query language grammar:
// plain words, an AND/OR chain, a mix of fields, phrases, ranges, boosts and
// nested groups, and a chain that fails only at its last operator (the
// reader then goes back to read the text as a list of clauses).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "index_engine/query_grammar/query_grammar.h"

namespace {

constexpr size_t kTextBytes = 100 * 1024;

// ANDROID and ORANGE begin with the letters of the operators AND and OR, so the texts also hold
// plain words that an operator match must not cut short. The Chinese words add multi-byte UTF-8
// characters.
const std::vector<std::string> kWords = {"report", "file", "name", "setup", "readme", "data", "backup", "invoice",
                                         "photo",  "notes", "draft", "final", "config", "index", "main", "test",
                                         "log",    "summary", "年度", "报告", "会议", "照片", "ANDROID", "ORANGE"};

enum class Shape { Words, Chain, Mixed, FailingChain };

// The fixed seed gives a shape the same text on each run of the program, so timings of separate
// runs compare like with like.
std::string make_text(Shape shape) {
  std::mt19937 random(20261217);
  const auto word = [&] { return kWords[random() % kWords.size()]; };
  std::string text;
  // The size is checked before each piece is added, so the text ends at or slightly past
  // kTextBytes and no piece is cut.
  while (text.size() < kTextBytes) {
    switch (shape) {
      case Shape::Words:
        text += word() + " ";
        break;
      case Shape::Chain:
      case Shape::FailingChain:
        text += word() + ((random() % 3 == 0) ? " OR " : " AND ");
        break;
      case Shape::Mixed: {
        switch (random() % 6) {
          case 0:
            text += "name:" + word() + " ";
            break;
          case 1:
            text += "\"" + word() + " " + word() + "\" ";
            break;
          case 2:
            text += "size:[" + std::to_string(random() % 1000) + " TO *} ";
            break;
          case 3:
            text += "-" + word() + "^2.5 ";
            break;
          case 4: {
            // Depth runs from 1 to 50; a depth of 2 gives, for example, "((report OR NOT file)) ".
            const size_t depth = 1 + random() % 50;
            text += std::string(depth, '(') + word() + " OR NOT " + word() + std::string(depth, ')') + " ";
            break;
          }
          default:
            text += "+" + word() + " ";
        }
        break;
      }
    }
  }
  // Both chain shapes leave the loop with an operator at the end. One more word completes Chain;
  // FailingChain keeps its dangling operator, which is what makes it fail.
  if (shape == Shape::Chain) text += word();
  return text;
}

void BM_ParseQueryText(benchmark::State& state, Shape shape, bool parses) {
  const std::string text = make_text(shape);
  if (korvane::parse_user_query(text).has_value() != parses) {
    // SkipWithError does not leave the function, so the return is needed to keep the loop from
    // running.
    state.SkipWithError("the text does not parse as expected");
    return;
  }
  for (auto _ : state) {
    // The tree is destroyed at the end of each pass, so freeing it counts in the measured time.
    auto tree = korvane::parse_user_query(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

BENCHMARK_CAPTURE(BM_ParseQueryText, words, Shape::Words, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseQueryText, and_or_chain, Shape::Chain, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseQueryText, mixed, Shape::Mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseQueryText, chain_failing_at_the_end, Shape::FailingChain, false)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
