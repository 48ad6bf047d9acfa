// Indexing the file-name corpus through the index writer as the file index
// does: 2 worker threads, 140 MB in total, a commit every 100,000 documents,
// and an on-commit reader. Timed from the first added document until the
// reader has published the last commit. Reports documents per second (wall
// time), the number of segments and the index bytes on disk. The corpus
// comes from --corpus=PATH, $QUELTO_BENCH_CORPUS or $PERFDATA
// (bench/corpus_arg.h); without one the program says so and exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/corpus_arg.h"
#include "bench/file_corpus.h"
#include "index_engine/core/index.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/reader/index_reader.h"

namespace korvane {
namespace {

constexpr uint64_t kBudget = 140'000'000;
constexpr size_t kCommitEvery = 100'000;

std::string& corpus_path() {
  static std::string path;
  return path;
}

const std::vector<Document>& documents() {
  static const std::vector<Document> docs = [] {
    std::vector<Document> out;
    for (const bench::CorpusDoc& doc : bench::read_file_corpus(corpus_path())) out.push_back(bench::to_document(doc));
    return out;
  }();
  return docs;
}

// Lets the benchmark wait until the reader has warmed a given generation.
class GenerationWaiter : public Warmer {
 public:
  Result<void> warm(const Searcher& searcher) override {
    std::lock_guard lock(mutex_);
    live_docs_ = 0;
    for (const SegmentReader& reader : searcher.segment_readers()) live_docs_ += reader.num_docs();
    changed_.notify_all();
    return {};
  }
  void garbage_collect(const std::vector<Tracked<SearcherGeneration>>&) override {}
  void wait_for_docs(uint64_t docs) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return live_docs_ >= docs; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t live_docs_ = 0;
};

void BM_IndexWriter(benchmark::State& state) {
  const std::vector<Document>& docs = documents();
  uint64_t segments = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("index_writer_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Index index = IndexBuilder().schema(bench::file_index_schema()).create_in_dir(folder).value();
    std::vector<Document> batch = docs;
    auto waiter = std::make_shared<GenerationWaiter>();
    IndexReader reader = IndexReaderBuilder(index).warmers({waiter}).try_into_reader().value();
    state.ResumeTiming();
    {
      auto writer = writer_with_num_threads(index, 2, kBudget).value();
      for (size_t i = 0; i < batch.size(); ++i) {
        if (!writer->add_document(std::move(batch[i]))) std::abort();
        if ((i + 1) % kCommitEvery == 0 && !writer->commit()) std::abort();
      }
      if (!writer->commit()) std::abort();
      waiter->wait_for_docs(docs.size());
    }
    state.PauseTiming();
    segments = index.load_metas().value().segments.size();
    bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.path().filename().string().starts_with(".")) bytes += entry.file_size();
    }
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(docs.size()) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["index_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IndexWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  if (korvane::corpus_path().empty()) {
    std::cerr << "no corpus: pass --corpus=PATH or set QUELTO_BENCH_CORPUS or PERFDATA\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
