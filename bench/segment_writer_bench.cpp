// Writing one segment of the file index from a file-name corpus (one path
// per line, as made by the shared corpus generator), on one thread, with the
// file index's schema: `name` and `ext` texts with frequencies and norms,
// `path` bytes stored, `is_dir_field` bytes; LZ4 document store. The name
// texts are built before the timing starts: only the segment writer is
// measured, from the first added document to the finished files.
//
// Two runs: the whole corpus in one segment, and segments finished whenever
// the writer's estimate nears the file index's per-thread budget (70 MB),
// as the index writer does. Reports documents per second (over CPU time:
// the machines these run on are shared), the writer's peak memory estimate
// against the budget, and the segments' bytes per document on disk. The corpus comes from --corpus=PATH,
// $QUELTO_BENCH_CORPUS or $PERFDATA (bench/corpus_arg.h); without one the
// program says so and exits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/corpus_arg.h"
#include "bench/file_corpus.h"
#include "index_engine/core/index.h"
#include "index_engine/indexer/segment_writer.h"

namespace korvane {
namespace {

constexpr uint64_t kPerThreadBudget = 70'000'000;

using bench::CorpusDoc;
using bench::file_index_schema;
using bench::to_document;

std::string& corpus_path() {
  static std::string path;
  return path;
}

const std::vector<CorpusDoc>& corpus() {
  static const std::vector<CorpusDoc> docs = bench::read_file_corpus(corpus_path());
  return docs;
}

uint64_t folder_segment_bytes(const std::filesystem::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".") && name != "meta.json") total += entry.file_size();
  }
  return total;
}

// Writes the corpus on one thread. With `flush_at_budget`, a segment is
// finished whenever the writer's estimate reaches the budget less 1 MB, as
// the index writer does; without, the whole corpus goes into one segment.
void write_corpus(benchmark::State& state, bool flush_at_budget) {
  const std::vector<CorpusDoc>& docs = corpus();
  uint64_t peak_mem = 0;
  uint64_t segment_bytes = 0;
  uint64_t segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("segment_writer_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto index = IndexBuilder().schema(file_index_schema()).create_in_dir(folder);
    if (!index) std::abort();
    std::vector<Document> documents;
    documents.reserve(docs.size());
    for (const CorpusDoc& doc : docs) documents.push_back(to_document(doc));
    segments = 0;
    state.ResumeTiming();

    std::optional<SegmentWriter> writer;
    const auto finish = [&] {
      peak_mem = std::max(peak_mem, writer->mem_usage());
      if (!std::move(*writer).finalize()) std::abort();
      writer.reset();
      ++segments;
    };
    Opstamp opstamp = 0;
    for (Document& document : documents) {
      if (!writer) {
        auto created = SegmentWriter::for_segment(kPerThreadBudget, index->new_segment());
        if (!created) std::abort();
        writer.emplace(std::move(*created));
      }
      if (!writer->add_document({opstamp++, std::move(document)})) std::abort();
      if (flush_at_budget && writer->mem_usage() + 1'000'000 >= kPerThreadBudget) finish();
    }
    if (writer) finish();

    state.PauseTiming();
    segment_bytes = folder_segment_bytes(folder);
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(docs.size());
  state.counters["docs_per_s"] =
      benchmark::Counter(n * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_mem_MB"] = static_cast<double>(peak_mem) / 1e6;
  state.counters["budget_MB"] = static_cast<double>(kPerThreadBudget) / 1e6;
  state.counters["peak_vs_budget"] = static_cast<double>(peak_mem) / static_cast<double>(kPerThreadBudget);
  state.counters["bytes_per_doc"] = static_cast<double>(segment_bytes) / n;
}

void one_segment(benchmark::State& state) { write_corpus(state, false); }
void flushed_at_budget(benchmark::State& state) { write_corpus(state, true); }
BENCHMARK(one_segment)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(flushed_at_budget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  if (korvane::corpus_path().empty() || !std::filesystem::exists(korvane::corpus_path())) {
    std::cerr << "no corpus: pass --corpus=PATH or set QUELTO_BENCH_CORPUS or PERFDATA\n";
    return 1;
  }
  std::cerr << "documents: " << korvane::corpus().size() << "\n";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
