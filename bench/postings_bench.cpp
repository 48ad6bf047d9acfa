// Postings: gathering them in memory while a segment is built, and reading
// them back.
//
// - Indexing: the lower-cased words of the file names (last path component)
//   of the generated corpus, tokenized once up front, through the postings
//   writer of a position-recording text field into a term map and its
//   recorders. Reports tokens per second, and the bytes the writer's budget
//   counts (table and postings pages) beside every byte the arena context
//   holds (the term map's own pages of keys and recorders as well).
// - Iterating a postings list of 10,000,000 documents, with and without
//   frequencies; seeking it to sorted random targets; scoring every
//   document of it with BM25.
//
// The indexing benchmark needs the corpus: --corpus=PATH, else
// $QUELTO_BENCH_CORPUS, else $PERFDATA/corpus-1000000-42.txt (see the
// benchmark data README for the generator). Without one it is skipped; the
// others run on generated lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus_arg.h"
#include "index_engine/fst/vec_writer.h"
#include "index_engine/postings/field_serializer.h"
#include "index_engine/postings/postings_writer.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/schema/field_entry.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/tokenizer/lower_case_filter.h"
#include "index_engine/tokenizer/simple_tokenizer.h"
#include "index_engine/tokenizer/text_analyzer.h"

namespace korvane {
namespace {

constexpr uint32_t kListDocs = 10'000'000;

std::string& corpus_path() {
  static std::string path;
  return path;
}

// One name's tokens.
using NameTokens = std::vector<Token>;

const std::vector<NameTokens>& corpus_tokens() {
  static const std::vector<NameTokens> names = [] {
    std::vector<NameTokens> out;
    std::ifstream in(corpus_path());
    const TextAnalyzer analyzer = TextAnalyzer::from_tokenizer(SimpleTokenizer{}).filter(LowerCaseFilter{});
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = line.substr(line.find_last_of('/') + 1);
      NameTokens tokens;
      BoxTokenStream stream = analyzer.token_stream(name);
      while (stream->advance()) tokens.push_back(stream->token());
      out.push_back(std::move(tokens));
    }
    return out;
  }();
  return names;
}

class ReplayStream final : public TokenStream {
 public:
  explicit ReplayStream(const NameTokens& tokens) : tokens_(&tokens) {}
  bool advance() override { return ++next_ <= tokens_->size(); }
  const Token& token() const override { return (*tokens_)[next_ - 1]; }
  Token& token_mut() override { return scratch_; }

 private:
  const NameTokens* tokens_;
  size_t next_ = 0;
  Token scratch_;
};

void BM_IndexNames(benchmark::State& state) {
  const auto& names = corpus_tokens();
  const FieldEntry entry = FieldEntry::new_text(
      "name", TextOptions{}.set_indexing_options({IndexRecordOption::Position, true, "default"}));
  size_t tokens = 0;
  size_t counted = 0;
  size_t held = 0;
  size_t terms = 0;
  for (auto _ : state) {
    PostingsWriterArena context(1 << 19);
    auto writer = choose_postings_writer(entry);
    Term buffer = Term::from_field_text(Field(0), "");
    for (uint32_t doc = 0; doc < names.size(); ++doc) {
      ReplayStream stream(names[doc]);
      IndexingPosition position;
      writer->index_text(doc, stream, buffer, context, position);
    }
    tokens = writer->total_num_tokens();
    counted = context.mem_usage();
    held = counted + context.term_index.arena_mem_usage();
    terms = context.term_index.len();
    benchmark::DoNotOptimize(context);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tokens));
  state.counters["tokens_per_second"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["terms"] = static_cast<double>(terms);
  state.counters["budget_bytes"] = static_cast<double>(counted);
  state.counters["held_bytes"] = static_cast<double>(held);
}

// One term of 10,000,000 documents, gaps of 1 to 4, frequencies 1 to 3,
// written with the field serializer; every document has field length 8.
struct LongList {
  IndexRecordOption mode;
  std::vector<uint8_t> postings;  // the term's bytes
  uint32_t last_doc = 0;

  SegmentPostings open(IndexRecordOption requested) const {
    auto block = BlockSegmentPostings::open(kListDocs, FileSlice::from_vec(postings), mode, requested);
    return SegmentPostings::from_block_postings(std::move(*block), std::nullopt);
  }
};

const LongList& long_list(IndexRecordOption mode) {
  static std::vector<std::unique_ptr<LongList>> lists(3);
  auto& list = lists[static_cast<size_t>(mode)];
  if (list) return *list;
  list = std::make_unique<LongList>();
  list->mode = mode;
  VecWriter term_write, postings_write, positions_write;
  auto serializer = FieldSerializer::create(term_write, postings_write, positions_write, mode, uint64_t{8} * kListDocs,
                                            FieldNormReader::constant(kListDocs * 4, 8));
  const uint8_t key[1] = {'t'};
  (void)serializer->new_term(key, kListDocs);
  std::mt19937 random(17);
  uint32_t doc = 0;
  for (uint32_t i = 0; i < kListDocs; ++i) {
    doc += (i == 0 ? 0 : 1 + random() % 4);
    serializer->write_doc(doc, 1 + random() % 3, {});
  }
  list->last_doc = doc;
  (void)serializer->close_term();
  (void)std::move(*serializer).close();
  list->postings.assign(postings_write.bytes().begin() + 8, postings_write.bytes().end());
  return *list;
}

void BM_IterateList(benchmark::State& state) {
  const auto mode = static_cast<IndexRecordOption>(state.range(0));
  const LongList& list = long_list(mode);
  for (auto _ : state) {
    SegmentPostings postings = list.open(mode);
    uint64_t sum = 0;
    for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) sum += doc;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["docs_per_second"] =
      benchmark::Counter(static_cast<double>(kListDocs), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_doc"] = static_cast<double>(list.postings.size()) / kListDocs;
}

void BM_SeekList(benchmark::State& state) {
  const LongList& list = long_list(IndexRecordOption::Freq);
  const size_t num_targets = static_cast<size_t>(state.range(0));
  std::mt19937 random(5);
  std::vector<DocId> targets(num_targets);
  for (DocId& target : targets) target = random() % (list.last_doc + 1);
  std::sort(targets.begin(), targets.end());
  for (auto _ : state) {
    SegmentPostings postings = list.open(IndexRecordOption::Basic);
    uint64_t sum = 0;
    for (DocId target : targets) sum += postings.seek(target);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["seeks_per_second"] =
      benchmark::Counter(static_cast<double>(num_targets), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScoreList(benchmark::State& state) {
  const LongList& list = long_list(IndexRecordOption::Freq);
  const FieldNormReader norms = FieldNormReader::constant(kListDocs * 4, 8);
  const Bm25Weight weight = Bm25Weight::for_one_term(kListDocs, uint64_t{kListDocs} * 4, 8.0f);
  for (auto _ : state) {
    SegmentPostings postings = list.open(IndexRecordOption::Freq);
    Score sum = 0.0f;
    for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
      sum += weight.score(norms.fieldnorm_id(doc), postings.term_freq());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["docs_per_second"] =
      benchmark::Counter(static_cast<double>(kListDocs), benchmark::Counter::kIsIterationInvariantRate);
}

void register_all(bool with_corpus) {
  if (with_corpus) benchmark::RegisterBenchmark("BM_IndexNames", BM_IndexNames)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IterateList", BM_IterateList)
      ->ArgName("record")
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SeekList", BM_SeekList)->ArgName("targets")->Arg(1000)->Arg(100000);
  benchmark::RegisterBenchmark("BM_ScoreList", BM_ScoreList)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::corpus_path() = quelto::bench::find_corpus(argc, argv);
  const bool with_corpus = !korvane::corpus_path().empty() && std::ifstream(korvane::corpus_path()).good();
  if (!with_corpus) {
    std::cout << "postings_bench: no corpus (pass --corpus=PATH, or set QUELTO_BENCH_CORPUS or PERFDATA); "
                 "indexing skipped\n";
  }
  korvane::register_all(with_corpus);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
