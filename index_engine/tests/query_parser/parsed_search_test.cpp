// Parsed queries searched over a small index written by the index writer:
// the documents each query finds, the file search's pair of parsers (file
// names with boost 4, extensions) joined as required clauses, the boost's
// effect on scores, and one parser used by several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query_parser/query_parser.h"
#include "index_engine/reader/index_reader.h"

namespace korvane {
namespace {

// One row of the test data; the id identifies the document in every expected result.
struct Doc {
  uint64_t id;
  std::string name;
  std::string ext;
  std::string title;
  uint64_t size;
  int64_t when;
  std::string cat;
  JsonObject attrs;
  std::vector<uint8_t> blob;
};

// Builds the index anew for each test, so no test sees another's changes. Tests go through parser
// for a query parser and through ranked or found for the ids, in score order or as a set.
class ParsedSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SchemaBuilder builder;
    // File names are indexed with frequencies but without positions, so phrases cannot be searched
    // in them; title and attrs use positions for that.
    const TextOptions names{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false};
    const NumericOptions indexed{true, true, false, std::nullopt};
    // Has options of its own because ranked reads the id back from the stored document.
    id_ = builder.add_field(FieldEntry("id", FieldType::u64(NumericOptions{false, false, true, std::nullopt})));
    name_ = builder.add_text_field("name", names);
    ext_ = builder.add_text_field("ext", names);
    const TextFieldIndexing positions{IndexRecordOption::Position, true, "default"};
    title_ = builder.add_text_field("title", TextOptions{positions, false});
    size_ = builder.add_field(FieldEntry("size", FieldType::u64(indexed)));
    when_ = builder.add_field(FieldEntry("when", FieldType::date(indexed)));
    cat_ = builder.add_field(FieldEntry("cat", FieldType::facet(FacetOptions{false})));
    attrs_ = builder.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions{false, positions})));
    blob_ = builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{true, true, false, false})));

    index_.emplace(IndexBuilder().schema(std::move(builder).build()).create_in_dir(dir_.path()).value());
    auto writer = writer_with_num_threads(*index_, 1, 15'000'000).value();
    const std::vector<Doc> docs = {
        {0, "report final", "pdf", "quarterly report draft", 10, 1609459200, "/docs/work",
         JsonObject{{"kind", "invoice"}, {"pages", 3}}, {1, 2}},
        {1, "holiday photo", "jpg", "the draft report", 2000, 1654041600, "/photos",
         JsonObject{{"kind", "photo"}, {"pages", 1}}, {3}},
        {2, "report photo", "PDF", "report on photos", 500, 1672531200, "/docs/home",
         JsonObject{{"kind", "letter"}, {"rating", -2}}, {1, 2}},
        {3, "notes", "txt", "draft", 0, 1500000000, "/notes", JsonObject{{"kind", "draft notes"}}, {}},
    };
    for (const Doc& doc : docs) {
      Document document;
      document.add(id_, Value::u64(doc.id));
      document.add(name_, Value::str(doc.name));
      document.add(ext_, Value::str(doc.ext));
      document.add(title_, Value::str(doc.title));
      document.add(size_, Value::u64(doc.size));
      document.add(when_, Value::date(DateTime::from_timestamp(doc.when)));
      document.add(cat_, Value::facet(*Facet::from_text(doc.cat)));
      document.add(attrs_, Value::json_object(doc.attrs));
      document.add(blob_, Value::from_bytes(doc.blob));
      ASSERT_TRUE(writer->add_document(std::move(document)));
    }
    // The commit must come before the reader is made: with the manual policy the reader does not
    // pick up later commits by itself.
    ASSERT_TRUE(writer->commit());
    reader_.emplace(IndexReaderBuilder(*index_).reload_policy(ReloadPolicy::Manual).try_into_reader().value());
  }

  // The defaults are the fields searched for words that name no field.
  QueryParser parser(std::vector<Field> defaults) const { return QueryParser::for_index(*index_, std::move(defaults)); }

  // The ids of the hits, best first.
  std::vector<uint64_t> ranked(const Query& query) const {
    LeasedItem searcher = reader_->searcher();
    // The limit of 10 is above the four documents, so no hit is cut off.
    const auto hits = searcher->search(query, TopDocs::with_limit(10));
    // The message is built only on failure, so error() is not called on a good result.
    EXPECT_TRUE(hits) << hits.error().debug();
    std::vector<uint64_t> ids;
    if (!hits) return ids;
    for (const auto& [score, address] : *hits) ids.push_back(*searcher->doc(address).value().get_first(id_)->as_u64());
    return ids;
  }
  std::set<uint64_t> found(const QueryParser& parser, std::string_view text) const {
    auto query = parser.parse_query(text);
    EXPECT_TRUE(query) << text << ": " << query.error().debug();
    // The check above does not stop the test, so the function must return before the query is
    // dereferenced.
    if (!query) return {};
    const auto ids = ranked(**query);
    return {ids.begin(), ids.end()};
  }

  // Declared first and so destroyed last: the directory outlives the index and the reader that use
  // its files.
  quelto::testing::TempDir dir_;
  std::optional<Index> index_;
  std::optional<IndexReader> reader_;
  Field id_, name_, ext_, title_, size_, when_, cat_, attrs_, blob_;
};

TEST_F(ParsedSearchTest, EachLeafKindFindsItsDocuments) {
  const QueryParser names = parser({name_});
  // With attrs among the defaults, a name that is no field, such as kind, is taken as a path
  // inside the JSON object.
  const QueryParser with_json = parser({name_, attrs_});
  // The range [10 TO 2000} keeps sizes 10 and 500 and leaves out 0 and the excluded 2000. The time
  // 02:00 at +02:00 is midnight UTC on 1 June 2022, which is 1654041600 of document 1. "AQI=" is
  // Base64 for the bytes 1 and 2. "/docs" also finds the facets below it, and "ext:pdf" finds
  // "PDF" because case is folded. A phrase needs its words in order, so "notes draft" finds
  // nothing.
  const std::vector<std::tuple<const QueryParser*, std::string, std::set<uint64_t>>> cases = {
      {&names, "report", {0, 2}},
      {&names, "Report PHOTO", {0, 1, 2}},
      {&names, "+report -photo", {0}},
      {&names, "report AND photo", {2}},
      {&names, "*", {0, 1, 2, 3}},
      {&names, "nothing", {}},
      {&names, "ext:pdf", {0, 2}},
      {&names, "title:\"draft report\"", {1}},
      {&names, "title:\"report draft\"", {0}},
      {&names, "size:[10 TO 2000}", {0, 2}},
      {&names, "size:>=500", {1, 2}},
      {&names, "size:500", {2}},
      {&names, "when:[2022-01-01T00:00:00Z TO *]", {1, 2}},
      {&names, "when:\"2022-06-01T02:00:00+02:00\"", {1}},
      {&names, "cat:/docs", {0, 2}},
      {&names, "cat:[/docs/home TO /docs/work}", {2}},
      {&names, "blob:AQI=", {0, 2}},
      {&names, "attrs:invoice", {}},
      {&with_json, "kind:invoice", {0}},
      {&with_json, "pages:3", {0}},
      {&with_json, "rating:-2", {2}},
      {&with_json, "kind:\"draft notes\"", {3}},
      {&with_json, "kind:\"notes draft\"", {}},
  };
  for (const auto& [parser, text, ids] : cases) EXPECT_EQ(found(*parser, text), ids) << text;
}

TEST_F(ParsedSearchTest, FileSearchJoinsNameAndExtensionQueries) {
  QueryParser names = parser({name_});
  names.set_field_boost(name_, 4.0f);
  const QueryParser extensions = parser({ext_});
  const auto search = [&](std::string_view keyword, std::string_view ext) {
    std::vector<BooleanQuery::Clause> clauses;
    // Both clauses are required, so a document must match the name query and the extension query
    // alike.
    clauses.emplace_back(Occur::Must, names.parse_query(keyword).value());
    clauses.emplace_back(Occur::Must, extensions.parse_query(ext).value());
    return ranked(BooleanQuery(std::move(clauses)));
  };
  // Document 2 holds both words and comes before 0, which holds one; document 1 has "photo" but
  // the wrong extension.
  EXPECT_EQ(search("report photo", "pdf"), (std::vector<uint64_t>{2, 0}));
  EXPECT_EQ(search("photo", "PDF"), (std::vector<uint64_t>{2}));
  EXPECT_EQ(search("*", "jpg"), (std::vector<uint64_t>{1}));
  // An empty text parses to a query that matches nothing, and as a required clause it empties the
  // whole result.
  EXPECT_EQ(search("report", ""), (std::vector<uint64_t>{}));
  // A word the analyser splits needs positions, which file names lack.
  EXPECT_EQ(names.parse_query("it's").error(), QueryParserError::positions_not_indexed("name"));
}

TEST_F(ParsedSearchTest, FieldBoostMultipliesTheScore) {
  QueryParser boosted = parser({name_});
  boosted.set_field_boost(name_, 4.0f);
  const QueryParser plain = parser({name_});
  // Both queries run on the same searcher, so the boost is the only difference between the scores.
  LeasedItem searcher = reader_->searcher();
  const auto boosted_hits = searcher->search(*boosted.parse_query("notes").value(), TopDocs::with_limit(1)).value();
  const auto plain_hits = searcher->search(*plain.parse_query("notes").value(), TopDocs::with_limit(1)).value();
  ASSERT_EQ(boosted_hits.size(), 1u);
  ASSERT_EQ(plain_hits.size(), 1u);
  // Without this, two scores of zero would satisfy the comparison below.
  EXPECT_GT(plain_hits[0].first, 0.0f);
  EXPECT_FLOAT_EQ(boosted_hits[0].first, 4.0f * plain_hits[0].first);
}

// The parser is set up completely before the threads start; from then on they share it by
// reference and only parse with it.
TEST_F(ParsedSearchTest, OneParserServesSeveralThreadsAtOnce) {
  QueryParser names = parser({name_});
  names.set_field_boost(name_, 4.0f);
  const std::vector<std::pair<std::string, std::set<uint64_t>>> cases = {
      {"report", {0, 2}}, {"photo holiday", {1, 2}}, {"notes", {3}}, {"+report -final", {2}}};
  constexpr int kThreads = 4;
  // Holds each thread until all four have arrived, so that their parsing overlaps.
  std::latch start(kThreads);
  // Sized in advance with one slot per thread: each thread appends only to its own, so no lock is
  // needed.
  std::vector<std::vector<std::set<uint64_t>>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        for (const auto& [text, ids] : cases) results[t].push_back(found(names, text));
      }
    });
  }
  // Joining comes before the results are read.
  for (auto& thread : threads) thread.join();
  for (const auto& per_thread : results) {
    ASSERT_EQ(per_thread.size(), 20 * cases.size());
    // Each round appends the cases in order, so the remainder names the case: with four cases,
    // entry 5 belongs to "photo holiday" in the second round.
    for (size_t i = 0; i < per_thread.size(); ++i) EXPECT_EQ(per_thread[i], cases[i % cases.size()].second);
  }
}

}  // namespace
}  // namespace korvane
