// The file index end to end over the file-name corpus (one path per line, as
// made by the shared corpus generator): every path indexed through the file
// index store as the first walk does (in batches, 2 writer threads,
// 140,000,000 bytes, bulk indexing, the commit thread running), then keyword queries through
// the search body without the file-system metadata reads.
//
// Indexing reports documents per second up to the end of the last commit
// (the reader reloaded), the index's bytes on disk, and memory: the
// process's peak resident size during the build, and how much of it the
// build added to what the process held before (the corpus itself). The
// allocator is tuned as the program tunes it at start-up. Then, as the
// commit thread does once the walk has ended and the index is idle, the
// walk's segments are merged: the segment counts before and after, the
// merge's time, the memory it added and its peak over what the process held
// before the build. The check of every file against
// its checksum that opening the index makes is measured on its own (time,
// and the memory it adds), on the merged index with a warm page cache. Searching reports p50
// and p99 of one query in microseconds, twice: the search alone (tokenising,
// parsing, top 100 by BM25) and the search with the 100 stored paths read
// back. The queries are the generator's query list (1 to 3 words of the
// corpus) in turn without filter, for folders, for files and for one of the
// corpus's common extensions; the empty keyword (every document) is measured
// on its own. Each query runs once untimed first, so figures are for a warm
// index; the first query after a reload is measured last, on its own. The corpus comes from --corpus=PATH, $QUELTO_BENCH_CORPUS or
// $PERFDATA (bench/corpus_arg.h); the queries from the generator's
// "queries-" file beside it. With --hits=PATH, the hits of every query
// (score and stored path, best first) are written to PATH once the walk's
// segments are merged, so that two builds of the index can be compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/corpus_arg.h"
#include "bench/file_corpus.h"
#include "src/files/file_index_healing.h"
#include "src/files/file_index_search.h"
#include "src/files/file_index_store.h"
#include "src/files/file_utils.h"
#include "src/files/name_text.h"
#include "src/app/memory_tuning.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kLimit = 100;

std::string& corpus_path() {
  static std::string path;
  return path;
}

// Where --hits=PATH asks the hits to be written; empty when it was not given.
std::string& hits_path() {
  static std::string path;
  return path;
}

// Takes --hits=PATH out of argv, so Google Benchmark does not see it.
void take_hits_flag(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--hits=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFlag)) continue;
    hits_path() = std::string(arg.substr(kFlag.size()));
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    return;
  }
}

// "corpus-N-SEED.txt" → "queries-N-SEED.txt" in the same folder.
std::string queries_path() {
  const fs::path corpus = corpus_path();
  std::string name = corpus.filename().string();
  if (name.starts_with("corpus-")) name.replace(0, 7, "queries-");
  return (corpus.parent_path() / name).string();
}

struct Query {
  std::string keyword;
  std::optional<bool> is_dir;
  std::optional<std::string> ext;
};

struct Fixture {
  fs::path folder;
  std::unique_ptr<FileIndexStore> store;
  std::atomic<bool> bulk{true};
  size_t docs = 0;
  double index_seconds = 0;
  uint64_t index_bytes = 0;
  uint64_t rss_before = 0;  // bytes resident when the build starts
  uint64_t build_peak = 0;  // peak resident bytes during the build
  size_t walk_segments = 0;
  size_t merged_segments = 0;
  double merge_seconds = 0;
  uint64_t merge_added = 0;  // peak resident bytes the merge added
  uint64_t merge_peak = 0;   // peak resident bytes during the merge
  std::vector<Query> queries;
};

uint64_t folder_bytes(const fs::path& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// Paths go to the store in batches, as the walk hands over a round of
// folder listings.
constexpr size_t kBatch = 4096;

// A "Vm…:" line of /proc/self/status in bytes (0 when missing).
uint64_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

// Resets the peak resident size to the present one and returns it, so that
// the peak read after a step is the step's.
uint64_t reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS:");
}

void index_corpus(Fixture& f, const std::vector<std::string>& paths) {
  f.docs = paths.size();
  f.rss_before = reset_peak_rss();
  const auto start = Clock::now();
  std::vector<std::string> names;
  std::vector<FileDoc> batch;
  for (size_t from = 0; from < paths.size(); from += kBatch) {
    const size_t to = std::min(paths.size(), from + kBatch);
    names.clear();
    batch.clear();
    for (size_t i = from; i < to; ++i) names.push_back(last_path_component(paths[i]));
    for (size_t i = from; i < to; ++i) {
      const std::string& name = names[i - from];
      batch.push_back({name, paths[i], korvane::bench::lists_folder_at(paths, i), file_extension(name)});
    }
    f.store->add_file_docs(batch);
  }
  f.store->commit_index();
  f.index_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.build_peak = status_bytes("VmHWM:");
  f.bulk = false;
}

size_t segments_of(const FileIndexStore& store) { return store.searcher()->segment_readers().size(); }

// What the commit thread does once the walk has ended and nothing changes:
// the walk's segments merged into one.
void merge_when_idle(Fixture& f) {
  f.walk_segments = segments_of(*f.store);
  const uint64_t before = reset_peak_rss();
  const auto start = Clock::now();
  f.store->commit_if_changed();
  f.store->wait_for_merges();
  f.store->commit_index();
  f.merge_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.merge_peak = status_bytes("VmHWM:");
  f.merge_added = f.merge_peak - std::min(f.merge_peak, before);
  f.merged_segments = segments_of(*f.store);
}

// The extensions held by the most files, most first.
std::vector<std::string> common_extensions(const std::vector<std::string>& paths, size_t count) {
  std::map<std::string, size_t> counts;
  for (const std::string& path : paths) {
    const std::string name = last_path_component(path);
    if (name.find('.') != std::string::npos) ++counts[std::string(file_extension(name))];
  }
  std::vector<std::pair<size_t, std::string>> ranked;
  for (auto& [ext, n] : counts) ranked.emplace_back(n, ext);
  std::sort(ranked.rbegin(), ranked.rend());
  std::vector<std::string> out;
  for (size_t i = 0; i < std::min(count, ranked.size()); ++i) out.push_back(ranked[i].second);
  return out;
}

Fixture& fixture() {
  static Fixture& f = *[] {
    auto* built = new Fixture;
    Fixture& out = *built;
    out.folder = fs::temp_directory_path() / ("file_search_bench_" + std::to_string(::getpid()));
    fs::remove_all(out.folder);
    auto store = FileIndexStore::open({.folder = out.folder.string(), .bulk = &out.bulk});
    if (!store) {
      std::cerr << store.error() << "\n";
      std::abort();
    }
    out.store = std::move(*store);
    const std::vector<std::string> paths = korvane::bench::read_corpus_lines(corpus_path());
    index_corpus(out, paths);
    merge_when_idle(out);
    out.index_bytes = folder_bytes(out.folder);
    const std::vector<std::string> extensions = common_extensions(paths, 4);
    const std::vector<std::string> keywords = korvane::bench::read_corpus_lines(queries_path());
    for (size_t i = 0; i < keywords.size(); ++i) {
      Query query{keywords[i], std::nullopt, std::nullopt};
      if (i % 4 == 1) query.is_dir = true;
      if (i % 4 == 2) query.is_dir = false;
      if (i % 4 == 3 && !extensions.empty()) query.ext = extensions[(i / 4) % extensions.size()];
      out.queries.push_back(std::move(query));
    }
    std::cerr << "indexed " << out.docs << " paths in " << out.index_seconds << " s; " << out.queries.size()
              << " queries\n";
    return built;
  }();
  return f;
}

void BM_IndexCorpus(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.docs);
  state.counters["docs"] = static_cast<double>(f.docs);
  state.counters["docs_per_s"] = static_cast<double>(f.docs) / f.index_seconds;
  state.counters["index_MB"] = static_cast<double>(f.index_bytes) / 1e6;
  state.counters["walk_segments"] = static_cast<double>(f.walk_segments);
  state.counters["segments"] = static_cast<double>(f.merged_segments);
  state.counters["merge_s"] = f.merge_seconds;
  state.counters["merge_added_MB"] = static_cast<double>(f.merge_added) / 1e6;
  // The merge's peak over what the process held before the build.
  state.counters["merge_over_start_MB"] =
      static_cast<double>(f.merge_peak - std::min(f.merge_peak, f.rss_before)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(f.build_peak) / 1e6;
  state.counters["build_added_MB"] = static_cast<double>(f.build_peak - std::min(f.build_peak, f.rss_before)) / 1e6;
}

// The check of every file of every segment against its checksum, as the
// index's opening makes it.
void BM_CheckFiles(benchmark::State& state) {
  const Fixture& f = fixture();
  const korvane::Index index = f.store->index();
  const auto segments = index.searchable_segment_metas().value();
  uint64_t added = 0;
  for (auto _ : state) {
    const uint64_t before = reset_peak_rss();
    if (!check_segment_files(index, f.folder.string(), segments)) std::abort();
    added = std::max(added, status_bytes("VmHWM:") - std::min(status_bytes("VmHWM:"), before));
  }
  state.counters["segments"] = static_cast<double>(segments.size());
  state.counters["index_MB"] = static_cast<double>(f.index_bytes) / 1e6;
  state.counters["added_MB"] = static_cast<double>(added) / 1e6;
}

// One query: tokenised, parsed, ranked; with `paths`, the stored paths read
// back too. Returns the hits found.
size_t run_query(const Query& query, bool paths) {
  const FileIndexStore& store = *fixture().store;
  const korvane::LeasedItem searcher = store.searcher();
  const std::string tokenized = tokenize_text(store.segmenter(), query.keyword);
  auto hits = rank_files(store, *searcher, tokenized, kLimit, query.is_dir, query.ext);
  if (!hits) std::abort();
  if (!*hits) return 0;
  if (paths) {
    auto read = stored_paths(store, *searcher, **hits);
    if (!read) std::abort();
    benchmark::DoNotOptimize(read->data());
  }
  return (*hits)->size();
}

// Each query as a line of its keyword and filters, then one line per hit:
// its score and stored path, in the order the search ranks them.
void write_hits(const std::string& path) {
  const FileIndexStore& store = *fixture().store;
  const korvane::LeasedItem searcher = store.searcher();
  std::ofstream out(path);
  for (const Query& query : fixture().queries) {
    out << "query " << query.keyword << " dir=" << (query.is_dir ? (*query.is_dir ? "1" : "0") : "-")
        << " ext=" << query.ext.value_or("-") << "\n";
    const std::string tokenized = tokenize_text(store.segmenter(), query.keyword);
    auto hits = rank_files(store, *searcher, tokenized, kLimit, query.is_dir, query.ext);
    if (!hits) std::abort();
    if (!*hits) continue;
    auto paths = stored_paths(store, *searcher, **hits);
    if (!paths) std::abort();
    for (size_t i = 0; i < paths->size(); ++i) {
      char score[32];
      std::snprintf(score, sizeof(score), "%.9g", static_cast<double>((**hits)[i].first));
      out << score << " " << (*paths)[i] << "\n";
    }
  }
  if (!out) {
    std::cerr << "could not write the hits to " << path << "\n";
    std::abort();
  }
}

void report(benchmark::State& state, std::vector<double>& micros, size_t hits, size_t runs) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(runs);
}

void time_queries(benchmark::State& state, const std::vector<Query>& queries, bool paths) {
  for (const Query& query : queries) run_query(query, paths);  // warm
  std::vector<double> micros;
  size_t hits = 0;
  size_t runs = 0;
  for (auto _ : state) {
    for (const Query& query : queries) {
      const auto start = Clock::now();
      hits += run_query(query, paths);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      ++runs;
    }
  }
  report(state, micros, hits, runs);
}

// Argument 0: the search alone; 1: with the stored paths.
void BM_Keywords(benchmark::State& state) { time_queries(state, fixture().queries, state.range(0) != 0); }

// The keywords of one filter kind: 0 none, 1 folders, 2 files, 3 an extension.
void BM_KeywordClass(benchmark::State& state) {
  std::vector<Query> some;
  for (size_t i = 0; i < fixture().queries.size(); ++i)
    if (i % 4 == static_cast<size_t>(state.range(0))) some.push_back(fixture().queries[i]);
  time_queries(state, some, false);
}

void BM_EmptyKeyword(benchmark::State& state) {
  time_queries(state, {Query{"*", std::nullopt, std::nullopt}}, state.range(0) != 0);
}

// The first query after a reload: before each query one path is added and
// committed, which reloads the reader (as the store does every few seconds
// while files change); the query reads its stored paths. Runs last, since
// it adds a small segment per query.
void BM_FirstSearchAfterReload(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> micros;
  size_t hits = 0;
  size_t runs = 0;
  for (auto _ : state) {
    for (const Query& query : f.queries) {
      const std::string path = "/reload/" + std::to_string(runs) + "/added.txt";
      f.store->add_file_doc("added.txt", path, false, "txt");
      f.store->commit_index();
      const auto start = Clock::now();
      hits += run_query(query, true);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      ++runs;
    }
  }
  report(state, micros, hits, runs);
}

BENCHMARK(BM_IndexCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFiles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keywords)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordClass)->DenseRange(0, 3)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyKeyword)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSearchAfterReload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelto::files

int main(int argc, char** argv) {
  quelto::app::tune_allocator();
  quelto::files::corpus_path() = quelto::bench::find_corpus(argc, argv);
  quelto::files::take_hits_flag(argc, argv);
  if (quelto::files::corpus_path().empty() || !std::ifstream(quelto::files::corpus_path())) {
    std::cerr << "no corpus: pass --corpus=PATH or set QUELTO_BENCH_CORPUS or PERFDATA\n";
    return 1;
  }
  quelto::files::fixture();
  if (!quelto::files::hits_path().empty()) quelto::files::write_hits(quelto::files::hits_path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quelto::files::fixture().store.reset();
  std::filesystem::remove_all(quelto::files::fixture().folder);
  return 0;
}
