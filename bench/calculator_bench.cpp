// The calculator on the lines people type: 50 typical lines (arithmetic,
// percentages, units, money, dates, durations) through the whole pipeline
// with the built-in configuration, and the cost of building the engine,
// which the first calculation of a run pays.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/calculator_setup.h"
#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace {

const std::vector<std::string>& typical_lines() {
  static const std::vector<std::string> lines = {
      "1 + 2",
      "10+20",
      "2 * 3 + 4",
      "(2 + 3) * 4",
      "100 / 7",
      "5 / 0",
      "3 * -2 + 1",
      "1234567 * 89",
      "0xFF + 1",
      "2 ^ 8",
      "20% of 200",
      "200 + 10%",
      "15% on 80",
      "15% off 80",
      "50 is what % of 200",
      "20% of what is 40",
      "100 - 5%",
      "10% + 5%",
      "1 m + 50 cm",
      "1 km / 1 m",
      "1 ft to cm",
      "2 kb to byte",
      "5 inch in mm",
      "3 kg to g",
      "100 cm to m",
      "10 cm * 3",
      "100 usd to eur",
      "50 eur in usd",
      "10 eur + 10 usd",
      "30 usd / month",
      "$20 + 5",
      "20% of 50 usd",
      "1000 try to usd",
      "today",
      "now",
      "5 March",
      "5 Mar 2021",
      "today + 3 days",
      "31/10/2024 + 61 days",
      "23:00 + 2 hours",
      "12:00 EST",
      "01/01/1970 to unix",
      "5400 seconds",
      "1 hour 30 minutes",
      "3 days 2 hours",
      "10:00 to 12:30",
      "14 months",
      "90 minutes as hours",
      "a = 5",
      "255 to hex",
  };
  return lines;
}

void BM_TypicalLines(benchmark::State& state) {
  const auto& lines = typical_lines();
  tallivore::CalcEngine& e = quelto::bench::calculator_engine();
  size_t answered = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const tallivore::CalcResult result = e.run_text("en", line);
      answered += result.lines.front() && result.lines.front()->result ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["answered"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypicalLines)->Unit(benchmark::kMicrosecond);

void BM_OneLine(benchmark::State& state) {
  const std::string& line = typical_lines()[static_cast<size_t>(state.range(0))];
  tallivore::CalcEngine& e = quelto::bench::calculator_engine();
  for (auto _ : state) benchmark::DoNotOptimize(e.run_text("en", line));
  state.SetLabel(line);
}
BENCHMARK(BM_OneLine)->DenseRange(0, 49, 1)->Unit(benchmark::kMicrosecond);

// What the first calculation of a run pays: the engine is built from the
// built-in configuration once.
void BM_EngineConstruction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallivore::CalcEngine::with_builtin_config());
}
BENCHMARK(BM_EngineConstruction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
