// The document store over the stored paths of a file-name corpus (one path
// per line, as made by the shared corpus generator): writing every path as a
// one-field document, fetching 100 random documents (what a search pays per
// keystroke for its page of hits), and iterating every document in order.
// Reports the store's bytes per document. The corpus comes from
// --corpus=PATH, $QUELTO_BENCH_CORPUS or $PERFDATA (bench/corpus_arg.h); without
// one the program says so and exits.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus_arg.h"
#include "index_engine/schema/document.h"
#include "index_engine/store/store_reader.h"
#include "index_engine/store/store_writer.h"

namespace korvane {
namespace {

// Keeps what it is given in memory.
class VectorWriter final : public FinishableWriter {
 public:
  explicit VectorWriter(std::vector<uint8_t>& out) : out_(out) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return {}; }
  IoResult<void> finish() override { return {}; }

 private:
  std::vector<uint8_t>& out_;
};

std::string& corpus_path() {
  static std::string path;
  return path;
}

const std::vector<std::string>& paths() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> lines;
    std::ifstream in(corpus_path());
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
  }();
  return all;
}

Document path_document(const std::string& path) {
  Document document;
  document.add(Field(0), Value::str(path));
  return document;
}

std::vector<uint8_t> write_store(Compressor compressor) {
  std::vector<uint8_t> body;
  auto writer = StoreWriter::create(std::make_unique<VectorWriter>(body), compressor);
  for (const std::string& path : paths()) {
    if (!writer->store(path_document(path))) std::abort();
  }
  if (!std::move(*writer).close()) std::abort();
  return body;
}

const StoreReader& lz4_store() {
  static const StoreReader reader = [] {
    auto opened = StoreReader::open(FileSlice::from_vec(write_store(Compressor::Lz4)));
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return reader;
}

void write(benchmark::State& state) {
  const auto compressor = static_cast<Compressor>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) bytes = write_store(compressor).size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths().size()));
  state.counters["bytes_per_doc"] = static_cast<double>(bytes) / static_cast<double>(paths().size());
  state.counters["store_MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(std::string(compressor_name(compressor)));
}

// 100 documents at random ids per iteration, each decoded as a document;
// the reader's block cache is what a searcher generation keeps.
void random_get_100(benchmark::State& state) {
  const StoreReader& reader = lz4_store();
  std::mt19937 random(42);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(paths().size() - 1));
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto document = reader.get(pick(random));
      if (!document) std::abort();
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100));
}

void iterate_all(benchmark::State& state) {
  const StoreReader& reader = lz4_store();
  for (auto _ : state) {
    size_t total = 0;
    RawDocIter iter = reader.iter_raw();
    while (auto doc = iter.next()) total += (*doc)->len();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths().size()));
}

void register_all() {
  benchmark::RegisterBenchmark("DocStoreWrite", write)
      ->Arg(static_cast<int>(Compressor::Lz4))
      ->Arg(static_cast<int>(Compressor::None))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DocStoreRandomGet100", random_get_100)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("DocStoreIterateAll", iterate_all)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  if (korvane::corpus_path().empty() || !std::ifstream(korvane::corpus_path())) {
    std::cout << "docstore_bench: no corpus (pass --corpus=PATH, or set QUELTO_BENCH_CORPUS or PERFDATA); skipped\n";
    return 0;
  }
  std::cout << "corpus: " << korvane::corpus_path() << ", " << korvane::paths().size() << " paths\n";
  korvane::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
