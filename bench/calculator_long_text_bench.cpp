// The calculator on long texts, as a paste into the search box gives it:
// one long sum, one phrase repeated, mixed calculations both on one line and
// on many lines, texts of megabytes, lines that are not UTF-8, many
// variables (names that differ in their first token and names that share
// it), and a pasted column of numbers. Each case reports how many
// bytes it ran and whether the first line gave an answer ("answered": 1 or
// 0), so a text past the calculator's length limit shows as answered 0.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "bench/calculator_long_texts.h"
#include "bench/calculator_setup.h"
#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace {

std::string repeated(std::string_view head, std::string_view piece, size_t count) {
  std::string text(head);
  text.reserve(head.size() + piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Calculations of every kind the stages handle, joined until the text
// reaches `bytes`, separated by `separator`.
std::string mixed(size_t bytes, std::string_view separator) {
  static constexpr std::array<std::string_view, 16> kPieces = {
      "12 + 5 km", "20% of 200", "5 may",     "3 days 2 hours", "12:00 est", "$10 + 5 usd",
      "1 m + 50 cm", "0xFF * 2", "today + 3 days", "15% off 80", "90 minutes as hours", "(2 + 3) * 4",
      "10 eur in usd", "23:00 + 2 hours", "1 ft to cm", "x = 5 # note"};
  std::string text;
  text.reserve(bytes + 64);
  for (size_t i = 0; text.size() < bytes; ++i) {
    if (!text.empty()) text += separator;
    text += kPieces[i % kPieces.size()];
  }
  return text;
}

void run(benchmark::State& state, const std::string& text) {
  tallivore::CalcEngine& e = quelto::bench::calculator_engine();
  bool answered = false;
  for (auto _ : state) {
    const tallivore::CalcResult result = e.run_text("en", text);
    answered = !result.lines.empty() && result.lines.front() && result.lines.front()->result;
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["answered"] = answered ? 1 : 0;
}

// "1 + 1 + 1 ...": every token and span is checked against the earlier ones.
void BM_LongSum(benchmark::State& state) {
  run(state, repeated("1", " + 1", static_cast<size_t>(state.range(0)) / 4));
}
BENCHMARK(BM_LongSum)->Arg(8 << 10)->Arg(28000)->Arg(64 << 10)->Arg(200 << 10)->Unit(benchmark::kMillisecond);

// One phrase many times: the unit stage replaces one run per pass.
void BM_RepeatedUnit(benchmark::State& state) {
  run(state, repeated("", "5 km ", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_RepeatedUnit)->Arg(2000)->Arg(400)->Unit(benchmark::kMillisecond);

// One phrase many times: the rule stage makes and joins durations pass
// after pass.
void BM_RepeatedDuration(benchmark::State& state) {
  run(state, repeated("", "1 day ", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_RepeatedDuration)->Arg(2000)->Arg(340)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MixedOneLine(benchmark::State& state) { run(state, mixed(100 << 10, " + ")); }
BENCHMARK(BM_MixedOneLine)->Unit(benchmark::kMillisecond);

void BM_MixedLines(benchmark::State& state) { run(state, mixed(100 << 10, "\n")); }
BENCHMARK(BM_MixedLines)->Unit(benchmark::kMillisecond);

// Lines of durations, each about `range(0)` bytes long, filling 100 KB:
// the dearest kind of line, many times over.
void BM_RepeatedDurationLines(benchmark::State& state) {
  const std::string line = repeated("", "1 day ", static_cast<size_t>(state.range(0)) / 6);
  std::string text;
  while (text.size() < (100 << 10)) text += line + "\n";
  run(state, text);
}
BENCHMARK(BM_RepeatedDurationLines)->Arg(2040)->Arg(1020)->Arg(510)->Arg(252)->Arg(48)->Unit(benchmark::kMillisecond);

// Megabytes of empty lines, and of one-digit lines: what is past the
// calculator's limits must cost nothing.
void BM_EmptyLines(benchmark::State& state) { run(state, std::string(static_cast<size_t>(state.range(0)), '\n')); }
BENCHMARK(BM_EmptyLines)->Arg(1 << 20)->Arg(10 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneDigitLines(benchmark::State& state) {
  run(state, repeated("", "1\n", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_OneDigitLines)->Arg(5'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Short lines the calculator cannot read ("x", "("): the dearest lines
// for their size, each an error.
void BM_ShortErrorLines(benchmark::State& state) {
  run(state, repeated("", state.range(0) == 0 ? "x\n" : "(\n", 100'000));
}
BENCHMARK(BM_ShortErrorLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Lines with bytes that are not UTF-8 before words the case-changed copies
// of the line read (a month, zone names), filling 16 KB.
void BM_IllFormedLines(benchmark::State& state) {
  std::string text;
  while (text.size() < (16 << 10)) text += quelto::bench::ill_formed_lines() + "\n";
  run(state, text);
}
BENCHMARK(BM_IllFormedLines)->Unit(benchmark::kMillisecond);

// `range(0)` variables, then lines naming 64 of them each; names with
// distinct first tokens ("aaa", "aab", ...) when `range(1)` is 0, names that
// share their first token ("v0000", "v0001", ...) when it is 1. Either kind
// must cost about the same.
void BM_ManyVariables(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const bool shared = state.range(1) != 0;
  state.SetLabel(shared ? "shared first token" : "distinct first tokens");
  run(state, quelto::bench::many_variables_text(shared ? quelto::bench::numbered_names(count)
                                                       : quelto::bench::plain_names(count)));
}
BENCHMARK(BM_ManyVariables)
    ->ArgsProduct({{200, 400, 800, 1600}, {0, 1}})
    ->ArgNames({"variables", "shared"})
    ->Unit(benchmark::kMillisecond);

// One variable used all along one line: each use replaces a token.
void BM_VariableUsesOneLine(benchmark::State& state) {
  run(state, "x=1\n" + repeated("x", " x", static_cast<size_t>(state.range(0)) / 2));
}
BENCHMARK(BM_VariableUsesOneLine)->Arg(2 << 10)->Arg(8 << 10)->Arg(28000)->Unit(benchmark::kMillisecond);

// A column of numbers pasted into the search box, which turns its line
// breaks into blanks: one line the calculator sums.
void BM_PastedColumn(benchmark::State& state) {
  run(state, quelto::bench::pasted_column(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_PastedColumn)->Arg(300)->Arg(1000)->Arg(4000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
