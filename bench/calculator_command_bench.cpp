// `do_calc` as the page calls it, on the long texts a paste can bring:
// megabytes of lines, many variables, a pasted column of numbers. What the
// command prints goes to /dev/null while it is timed, so the figures hold
// the writes themselves but no terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/calculator_long_texts.h"
#include "common/clock.h"
#include "src/app/app_state.h"
#include "src/commands/calc_command.h"
#include "src/db/migrations.h"

namespace {

using namespace std::chrono;

quelto::db::Connection memory_database() {
  auto connection = quelto::db::Connection::open(":memory:");
  if (!connection) std::abort();
  if (!quelto::db::run_pending_migrations(*connection, quelto::db::embedded_migrations())) std::abort();
  return std::move(*connection);
}

quelto::app::AppState& app_state() {
  static quelto::app::AppState state(memory_database(), quelto::app::build_calculator());
  return state;
}

// Standard output pointed at /dev/null while it lives.
class QuietOutput {
 public:
  QuietOutput() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_;
};

void run(benchmark::State& state, const std::string& text) {
  static const quelto::common::FixedClock clock(sys_days(2024y / March / 5) + 10h, hours(1), "CET");
  const quelto::commands::CalcHost host{[] { return quelto::platform::NumberMarks{".", ","}; }, &clock};
  quelto::app::AppState& app = app_state();
  size_t texts = 0;
  {
    QuietOutput quiet;
    for (auto _ : state) {
      auto reply = quelto::commands::do_calc(text, app, host);
      texts = reply ? reply->size() : 0;
      benchmark::DoNotOptimize(reply);
    }
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["texts"] = static_cast<double>(texts);
}

void BM_DoCalcEmptyLines(benchmark::State& state) { run(state, std::string(10 << 20, '\n')); }
BENCHMARK(BM_DoCalcEmptyLines)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DoCalcOneDigitLines(benchmark::State& state) {
  std::string text;
  for (size_t i = 0; i < 5'000'000; ++i) text += "1\n";
  run(state, text);
}
BENCHMARK(BM_DoCalcOneDigitLines)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DoCalcShortErrorLines(benchmark::State& state) {
  std::string text;
  for (size_t i = 0; i < 100'000; ++i) text += "(\n";
  run(state, text);
}
BENCHMARK(BM_DoCalcShortErrorLines)->Unit(benchmark::kMillisecond);

void BM_DoCalcIllFormedLines(benchmark::State& state) { run(state, quelto::bench::ill_formed_lines()); }
BENCHMARK(BM_DoCalcIllFormedLines)->Unit(benchmark::kMillisecond);

void BM_DoCalcManyVariables(benchmark::State& state) { run(state, quelto::bench::many_variables_text()); }
BENCHMARK(BM_DoCalcManyVariables)->Unit(benchmark::kMillisecond);

void BM_DoCalcPastedColumn(benchmark::State& state) { run(state, quelto::bench::pasted_column(1000)); }
BENCHMARK(BM_DoCalcPastedColumn)->Unit(benchmark::kMillisecond);

// What a short query typed right after a long paste waits for.
void BM_DoCalcShortLine(benchmark::State& state) { run(state, "2+2"); }
BENCHMARK(BM_DoCalcShortLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
