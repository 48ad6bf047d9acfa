// Top-10 search over the file-name corpus (one path per line, as made by the
// shared corpus generator): the name texts of every path in one text field
// with frequencies and norms, written once as several segments and once as
// a single segment holding the same documents (what a force-merge gives).
//
// Query kinds, each over a fixed list of queries built from the corpus'
// own terms: `Should` of one frequent term with rare ones, top 10 by
// block-max WAND and by scoring every matching document; `Must` of terms.
// Counters: documents scored and blocks skipped per query, p50 and p99 of
// one query's time in microseconds. The corpus comes from --corpus=PATH,
// $QUELTO_BENCH_CORPUS or $PERFDATA (bench/corpus_arg.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "bench/corpus_arg.h"
#include "bench/file_corpus.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/core/index.h"
#include "index_engine/core/searcher.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/indexer/segment_writer.h"
#include "index_engine/query/block_wand.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/query/term_weight.h"
#include "index_engine/query/union_scorer.h"

// Every allocation of the program is counted, so that a search can show it
// allocates per query and per segment, never per document.
namespace {
// Lives at global scope because the replaced `operator new` below must too. It only ever grows, so
// a user takes the difference of two readings, as `should_search` does.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// The library's own operator delete releases with free, so only the
// allocating side is replaced.
void* operator new(size_t size) {
  // Relaxed order is enough: the count publishes no other data, it only has to lose no increment
  // when several threads allocate.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // `malloc(0)` may return null, which would look like a failure here, while `operator new` must
  // give a real pointer even for size 0; hence the one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace korvane {
namespace {

constexpr uint64_t kBudget = 200'000'000;
constexpr size_t kTopK = 10;
// The lowest finite score, not `min()`, which for a floating type is the smallest positive one. As
// a threshold it lets through every finite score above it while the heap is not yet full.
constexpr Score kLowest = -std::numeric_limits<Score>::max();
// Must stay the id of the one field that `name_schema` adds; documents and query terms are both
// built with it.
const Field kName{0};

// `main` fills this before the first call of `fixture()`, which reads the corpus from it once.
std::string& corpus_path() {
  static std::string path;
  return path;
}

// The loop variable is a non-const reference so that each text can be moved out of the temporary
// list instead of copied.
std::vector<std::string> name_texts() {
  std::vector<std::string> out;
  for (bench::CorpusDoc& doc : bench::read_file_corpus(corpus_path())) out.push_back(std::move(doc.name_text));
  return out;
}

Schema name_schema() {
  SchemaBuilder builder;
  builder.add_text_field("name", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false});
  return std::move(builder).build();
}

// The folder stays on disk for as long as the searcher is in use; `main` removes it after the last
// benchmark.
struct BenchIndex {
  std::filesystem::path folder;
  std::unique_ptr<Searcher> searcher;
};

// The texts written as `num_segments` segments of consecutive documents.
BenchIndex build_index(const std::vector<std::string>& texts, size_t num_segments, const std::string& label) {
  BenchIndex built;
  // The label keeps the two indexes of one run apart and the process id keeps parallel runs apart.
  // A folder left by an earlier process with the same id is cleared first.
  built.folder = std::filesystem::temp_directory_path() / ("query_bench_" + label + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(built.folder);
  std::filesystem::create_directories(built.folder);
  Index index = IndexBuilder().schema(name_schema()).create_in_dir(built.folder).value();
  std::vector<SegmentReader> readers;
  // Division rounded up, so that no more than `num_segments` segments arise. 1003 texts in 8
  // segments give (1003 + 7) / 8 = 126 per segment: seven of 126 and a last one of 121. With no
  // texts the step is 0, but the loop below is then never entered.
  const size_t per_segment = (texts.size() + num_segments - 1) / num_segments;
  // Runs on across the segments, so each document gets its own rising stamp.
  Opstamp opstamp = 0;
  for (size_t start = 0; start < texts.size(); start += per_segment) {
    const size_t end = std::min(texts.size(), start + per_segment);
    const Segment segment = index.new_segment();
    auto writer = SegmentWriter::for_segment(kBudget, segment).value();
    for (size_t i = start; i < end; ++i) {
      Document document;
      document.add(kName, Value::str(texts[i]));
      if (!writer.add_document({opstamp++, std::move(document)})) std::abort();
    }
    // The writer is consumed here, before the reader opens the same segment. The segment was
    // created before its documents were added, so the reader is given their number, `end - start`,
    // through `with_max_doc`.
    if (!std::move(writer).finalize()) std::abort();
    readers.push_back(SegmentReader::open(segment.with_max_doc(static_cast<uint32_t>(end - start))).value());
  }
  // Static, so one registry serves both indexes. It is constructed while `fixture()` is still
  // building its own static, and is therefore destroyed after the searchers that hold generations
  // tracked by it.
  static CensusRegistry<SearcherGeneration> generations;
  // Has to come before the searcher is created, since `readers` is moved away there.
  auto generation = generations.track(SearcherGeneration::from_segment_readers(readers, 0));
  built.searcher = std::make_unique<Searcher>(
      Searcher::create(index.schema(), index, std::move(readers), std::move(generation)).value());
  return built;
}

// Words of the corpus by the number of names holding them.
std::vector<std::pair<std::string, uint32_t>> word_doc_freqs(const std::vector<std::string>& texts) {
  std::unordered_map<std::string, uint32_t> counts;
  for (const std::string& text : texts) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word of a text, which would otherwise never reach `words`.
    for (char c : text + " ") {
      // The cast is needed because `isalnum` and `tolower` are undefined for negative values,
      // which a plain `char` can hold for non-ASCII bytes.
      if (std::isalnum(static_cast<unsigned char>(c))) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    // Duplicates go, so that a word counts once per name: "img_01 IMG.png" gives img, 01, img, png
    // and adds one to img, not two.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const std::string& w : words) ++counts[w];
  }
  std::vector<std::pair<std::string, uint32_t>> out(counts.begin(), counts.end());
  // Equal counts are ordered by word. Without that the order would follow the hash map, and the
  // queries picked from this list could differ between builds.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
  return out;
}

struct Fixture {
  std::vector<std::string> texts;
  BenchIndex multi;
  BenchIndex single;
  std::vector<std::vector<std::string>> should_queries;  // frequent term first, then rare ones
  std::vector<std::vector<std::string>> must_queries;
};

// Built on the first call and shared by all benchmarks. `main` makes that call before any of them
// runs, so reading the corpus and indexing stay out of the measured times.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    out.texts = name_texts();
    out.multi = build_index(out.texts, 8, "multi");
    out.single = build_index(out.texts, 1, "single");
    const auto freqs = word_doc_freqs(out.texts);
    std::vector<std::string> frequent;
    std::vector<std::string> rare;
    std::vector<std::string> middle;
    for (const auto& [word, n] : freqs) {
      // The list is sorted by falling count, so these are the ten commonest words, provided each
      // is in more than 2% of the names: above 20,000 for a million names. The rare and middle
      // lists likewise take the commonest words within their ranges.
      if (frequent.size() < 10 && n > out.texts.size() / 50) frequent.push_back(word);
      if (n >= 20 && n <= 2000 && rare.size() < 200) rare.push_back(word);
      if (n >= 2000 && n <= 50000 && middle.size() < 40) middle.push_back(word);
    }
    // Fixed strides instead of random picks, so the same corpus gives the same queries. With 200
    // rare words, query 0 takes rare words 0 and 3, query 1 takes 7 and 16. A corpus too small to
    // fill the word lists leaves the query list empty.
    for (size_t q = 0; q < 50 && !frequent.empty() && rare.size() >= 2; ++q) {
      out.should_queries.push_back({frequent[q % frequent.size()], rare[(q * 7) % rare.size()], rare[(q * 13 + 3) % rare.size()]});
    }
    for (size_t q = 0; q < 50 && !frequent.empty() && !middle.empty(); ++q) {
      out.must_queries.push_back({frequent[q % frequent.size()], middle[(q * 7) % middle.size()]});
    }
    std::cerr << "documents " << out.texts.size() << ", distinct words " << freqs.size() << ", should queries "
              << out.should_queries.size() << ", must queries " << out.must_queries.size() << "\n";
    return out;
  }();
  return f;
}

// Gives every word the same `occur`, so one function serves both the `Should` and the `Must`
// benchmark.
BooleanQuery boolean_of(const std::vector<std::string>& words, Occur occur) {
  std::vector<BooleanQuery::Clause> clauses;
  for (const std::string& word : words) {
    clauses.emplace_back(occur, std::make_unique<TermQuery>(Term::from_field_text(kName, word), IndexRecordOption::Freq));
  }
  return BooleanQuery(std::move(clauses));
}

// Top k by scoring every document of the union of the terms.
struct Counts {
  // Both counts are filled by `run_should` only; the benchmarks that go through `Searcher::search`
  // leave them at 0 and report 0.
  uint64_t docs_scored = 0;
  uint64_t blocks_skipped = 0;
};

// Builds one weight per word for the whole query, then one scorer per word and segment. A single
// heap is carried through the segments, and `pruned` chooses who walks the documents: `block_wand`
// or the plain union.
void run_should(const Searcher& searcher, const std::vector<std::string>& words, bool pruned, Counts& counts) {
  std::vector<std::unique_ptr<TermWeight>> weights;
  for (const std::string& word : words) {
    weights.push_back(TermWeight::build(searcher, Term::from_field_text(kName, word), IndexRecordOption::Freq, true).value());
  }
  std::vector<std::pair<Score, DocAddress>> heap;
  heap.reserve(kTopK);
  // Used as the heap's "less", this puts the worst kept hit at the front: the lowest score and,
  // among equals, the latest address. With scores 9, 5 and 3 the front is 3.
  auto better = [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); };
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    std::vector<TermScorer> scorers;
    for (const auto& weight : weights) scorers.push_back(weight->term_scorer(searcher.segment_reader(ord), 1.0f).value());
    // For the exhaustive loop, a later segment starts from the score already reached in earlier
    // ones, once ten hits are held.
    Score threshold = heap.size() == kTopK ? heap.front().first : kLowest;
    // Takes in a hit and returns the score the next one has to beat, which stays at `kLowest`
    // until the tenth hit. It does not compare scores itself; the exhaustive loop does so before
    // calling.
    const PruningCallback callback = [&](DocId doc, Score score) {
      if (heap.size() < kTopK) {
        heap.emplace_back(score, DocAddress{ord, doc});
        std::push_heap(heap.begin(), heap.end(), better);
      } else {
        // Moves the worst hit to the back, where it is overwritten, and the push restores the heap
        // order. The size stays at `kTopK`, so the reserved storage never grows.
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.back() = {score, DocAddress{ord, doc}};
        std::push_heap(heap.begin(), heap.end(), better);
      }
      threshold = heap.size() == kTopK ? heap.front().first : kLowest;
      return threshold;
    };
    if (pruned) {
      BlockWandStats stats;
      block_wand(std::move(scorers), kLowest, callback, &stats);
      counts.docs_scored += stats.docs_scored;
      counts.blocks_skipped += stats.blocks_skipped;
    } else {
      UnionScorer<TermScorer, true> all(std::move(scorers));
      for (DocId doc = all.doc(); doc != TERMINATED; doc = all.advance()) {
        // Counted before the threshold test, because the document is scored whether or not it is
        // kept.
        ++counts.docs_scored;
        const Score score = all.score();
        if (score > threshold) threshold = callback(doc, score);
      }
    }
  }
  benchmark::DoNotOptimize(heap);
}

// Sorts `micros` in place, as the percentiles are read by position. `queries` is the number of
// timed runs over all iterations, so the counters are means per run.
void report(benchmark::State& state, std::vector<double>& micros, const Counts& counts, size_t queries) {
  std::sort(micros.begin(), micros.end());
  const double n = static_cast<double>(queries);
  state.counters["p50_us"] = micros.empty() ? 0.0 : micros[micros.size() / 2];
  // 150 samples give index 150 * 99 / 100 = 148, the second slowest.
  state.counters["p99_us"] = micros.empty() ? 0.0 : micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["docs_scored_per_query"] = static_cast<double>(counts.docs_scored) / n;
  state.counters["blocks_skipped_per_query"] = static_cast<double>(counts.blocks_skipped) / n;
}

// Times each call of `fn` separately, since the benchmark's own time covers a pass over the whole
// query list. The clock is read before the sample is stored, so growth of `micros` is not part of
// any sample.
template <class Fn>
void time_queries(benchmark::State& state, size_t num_queries, Fn&& fn) {
  std::vector<double> micros;
  Counts counts;
  size_t runs = 0;
  for (auto _ : state) {
    for (size_t q = 0; q < num_queries; ++q) {
      const auto start = std::chrono::steady_clock::now();
      fn(q, counts);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      ++runs;
    }
  }
  report(state, micros, counts, runs);
}

const Searcher& searcher_of(int64_t single) {
  return single != 0 ? *fixture().single.searcher : *fixture().multi.searcher;
}

void should_block_wand(benchmark::State& state) {
  const Searcher& searcher = searcher_of(state.range(0));
  const auto& queries = fixture().should_queries;
  time_queries(state, queries.size(), [&](size_t q, Counts& counts) { run_should(searcher, queries[q], true, counts); });
}

// Same searcher and queries as `should_block_wand`; only the `pruned` flag differs, so the two can
// be compared directly.
void should_exhaustive(benchmark::State& state) {
  const Searcher& searcher = searcher_of(state.range(0));
  const auto& queries = fixture().should_queries;
  time_queries(state, queries.size(), [&](size_t q, Counts& counts) { run_should(searcher, queries[q], false, counts); });
}

// The whole search road: query, weight, collector, merge. Also reports
// the allocations of one search, which follow the segments and clauses,
// not the documents scored.
void should_search(benchmark::State& state) {
  const Searcher& searcher = searcher_of(state.range(0));
  const auto& queries = fixture().should_queries;
  uint64_t allocations = 0;
  time_queries(state, queries.size(), [&](size_t q, Counts&) {
    const BooleanQuery query = boolean_of(queries[q], Occur::Should);
    // Read after the query is built, so its terms and clauses are not counted as allocations,
    // although building them is part of the measured time.
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(searcher.search(query, TopDocs::with_limit(kTopK)));
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  });
  state.counters["allocs_per_search"] =
      static_cast<double>(allocations) / static_cast<double>(queries.size() * state.iterations());
}

void must_search(benchmark::State& state) {
  const Searcher& searcher = searcher_of(state.range(0));
  const auto& queries = fixture().must_queries;
  // Here too the query is built inside the timed call.
  time_queries(state, queries.size(), [&](size_t q, Counts&) {
    benchmark::DoNotOptimize(searcher.search(boolean_of(queries[q], Occur::Must), TopDocs::with_limit(kTopK)));
  });
}

// Argument: 0 for the index of several segments, 1 for the single segment.
BENCHMARK(should_block_wand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(should_exhaustive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(should_search)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(must_search)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  if (korvane::corpus_path().empty() || !std::filesystem::exists(korvane::corpus_path())) {
    std::cerr << "no corpus: pass --corpus=PATH or set QUELTO_BENCH_CORPUS or PERFDATA\n";
    return 1;
  }
  // Needs the corpus path set above. The early return comes before this, so no index folder has
  // been created by then.
  korvane::fixture();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only after the last benchmark, as the searchers work on these folders. The call returns the
  // fixture already built.
  std::filesystem::remove_all(korvane::fixture().multi.folder);
  std::filesystem::remove_all(korvane::fixture().single.folder);
  return 0;
}
