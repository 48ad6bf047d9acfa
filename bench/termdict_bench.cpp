// The term dictionary over a real vocabulary: the lower-cased words of the
// paths of the generated file-name corpus (split at every byte that is not
// an ASCII letter or digit; bytes of non-ASCII characters belong to words),
// sorted and de-duplicated, at most 1,000,000 of them (an evenly spaced
// selection when the corpus has more). Measures building (terms per second
// and bytes per term), exact lookups that hit and that miss, and streaming
// every term with its term info.
//
// The corpus file comes from --corpus=PATH, else $QUELTO_BENCH_CORPUS, else
// $PERFDATA/corpus-1000000-42.txt (see the benchmark data README for the
// generator). Without a corpus the program says so and runs nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus_arg.h"
#include "index_engine/fst/vec_writer.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/termdict/term_dictionary_builder.h"
#include "index_engine/termdict/term_streamer.h"

namespace korvane {
namespace {

constexpr size_t kMaxTerms = 1'000'000;
constexpr size_t kLookups = 1'000'000;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool is_word_byte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c >= 0x80; }

// The distinct words of the corpus, before the selection.
size_t& distinct_words() {
  static size_t count = 0;
  return count;
}

std::vector<std::string> read_terms(const std::string& corpus_path) {
  std::ifstream in(corpus_path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> terms;
  std::string word;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (is_word_byte(c)) {
      word.push_back(static_cast<char>(c));
    } else if (!word.empty()) {
      terms.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) terms.push_back(word);
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  distinct_words() = terms.size();
  if (terms.size() <= kMaxTerms) return terms;
  std::vector<std::string> selected;
  selected.reserve(kMaxTerms);
  for (size_t i = 0; i < kMaxTerms; ++i) selected.push_back(std::move(terms[i * terms.size() / kMaxTerms]));
  return selected;
}

// Term infos as the postings serializer writes them: contiguous ranges.
TermInfo term_info_for(uint64_t ord) {
  const uint64_t postings_start = ord * 9;
  const uint64_t positions_start = ord * 4;
  return {.doc_freq = static_cast<uint32_t>(1 + ord % 37),
          .postings_range = {postings_start, postings_start + 9},
          .positions_range = {positions_start, positions_start + 4}};
}

std::vector<uint8_t> build_dictionary(const std::vector<std::string>& terms) {
  VecWriter out;
  auto builder = TermDictionaryBuilder::create(out).value();
  for (size_t ord = 0; ord < terms.size(); ++ord) {
    if (!builder.insert_key(bytes_of(terms[ord])) || !builder.insert_value(term_info_for(ord))) std::abort();
  }
  if (!std::move(builder).finish()) std::abort();
  return std::move(out).take();
}

struct Fixture {
  std::vector<std::string> terms;
  std::optional<TermDictionary> dictionary;
  size_t dictionary_bytes = 0;
  std::vector<std::string> hits;    // terms in random order
  std::vector<std::string> misses;  // near misses: a term with one more byte, or its last byte changed
};

std::string& corpus_path() {
  static std::string path;
  return path;
}

const Fixture& fixture() {
  static const Fixture shared = [] {
    Fixture f;
    f.terms = read_terms(corpus_path());
    std::vector<uint8_t> bytes = build_dictionary(f.terms);
    f.dictionary_bytes = bytes.size();
    f.dictionary = TermDictionary::open(FileSlice::from_vec(std::move(bytes))).value();
    std::mt19937_64 rng(42);
    while (f.hits.size() < kLookups) f.hits.push_back(f.terms[rng() % f.terms.size()]);
    while (f.misses.size() < kLookups) {
      std::string miss = f.terms[rng() % f.terms.size()];
      if (rng() % 2 == 0) {
        miss.push_back('q');
      } else {
        miss.back() = static_cast<char>(miss.back() + 1);
      }
      if (!std::binary_search(f.terms.begin(), f.terms.end(), miss)) f.misses.push_back(std::move(miss));
    }
    return f;
  }();
  return shared;
}

void insert(benchmark::State& state) {
  const Fixture& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = build_dictionary(f.terms).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.terms.size()));
  state.counters["terms"] = static_cast<double>(f.terms.size());
  state.counters["bytes_per_term"] = static_cast<double>(bytes) / static_cast<double>(f.terms.size());
}

void lookup_ord(benchmark::State& state, bool hits) {
  const Fixture& f = fixture();
  const std::vector<std::string>& keys = hits ? f.hits : f.misses;
  for (auto _ : state) {
    uint64_t found = 0;
    for (const std::string& key : keys) found += f.dictionary->term_ord(bytes_of(key)).value().has_value();
    if (found != (hits ? keys.size() : 0)) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void lookup_term_info(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    uint64_t doc_freqs = 0;
    for (const std::string& key : f.hits) doc_freqs += f.dictionary->get(bytes_of(key)).value()->doc_freq;
    benchmark::DoNotOptimize(doc_freqs);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.hits.size()));
}

void stream_all(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    TermStreamer streamer = f.dictionary->stream().value();
    uint64_t count = 0;
    while (streamer.advance().value()) count += streamer.value().doc_freq > 0;
    if (count != f.terms.size()) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.terms.size()));
}

void register_all() {
  benchmark::RegisterBenchmark("TermDictInsert", insert)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TermDictTermOrdHit", lookup_ord, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TermDictTermOrdMiss", lookup_ord, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TermDictGetHit", lookup_term_info)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TermDictStreamAll", stream_all)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  if (korvane::corpus_path().empty() || !std::ifstream(korvane::corpus_path())) {
    std::cout << "termdict_bench: no corpus (pass --corpus=PATH, or set QUELTO_BENCH_CORPUS or PERFDATA); "
                 "skipped\n";
    return 0;
  }
  const korvane::Fixture& fixture = korvane::fixture();
  std::cout << "corpus: " << korvane::corpus_path() << ", " << korvane::distinct_words() << " distinct words, "
            << fixture.terms.size() << " terms used, " << fixture.dictionary_bytes << " dictionary bytes\n";
  korvane::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
