// Random query texts built from the fragments the grammar and the parser care
// about (field names of every type, typed values, operators, brackets,
// boosts, odd characters): every text gives a query or a `QueryParserError`,
// and every query given can be counted and searched over an index.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/query_parser/query_parser.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/query_parser/parser_schema.h"

namespace korvane {
namespace {

using F = testing::ParserFields;

const std::vector<std::string> kFragments = {
    "title:", "body:", "count:", "delta:", "ratio:", "when:", "cat:", "blob:", "attrs:", "note:", "hidden:", "odd:",
    "tag:", "plain:", "keys:", "zz:", "a", "hello", "world", "42", "-7", "1.5", "-5.5", "inf", "nan", "1e400",
    "18446744073709551616", "2021-01-01T00:00:00Z", "2021-01-01T00:00:00+02:00", "/a/b", "/", "AQI=", "AQI",
    "blob:x", "it's", "a-b", ".", "*", "+", "-", " ", "  ", "\t", "AND", "OR", "NOT", "(", ")", "[", "]", "{", "}",
    " TO ", ">", ">=", "<", "<=", "^", "^2", "^0", "^1.0000001", "^1e5", "^1" + std::string(50, '0'), "\"",
    "\"hello world\"", "\"a\"", ":", "\\", "\xC3\xA9t\xC3\xA9", "\xE3\x80\x80", "\xF0\x9F\x98\x80", "\xFF",
    std::string(1, '\0'), "~", "''",
};

class QueryParserFuzzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_.emplace(IndexBuilder().schema(F::schema()).create_in_dir(dir_.path()).value());
    auto writer = writer_with_num_threads(*index_, 1, 15'000'000).value();
    Document doc;
    doc.add(F::title, Value::str("hello world a b"));
    doc.add(F::body, Value::str("hello world"));
    doc.add(F::count, Value::u64(42));
    doc.add(F::delta, Value::i64(-7));
    doc.add(F::ratio, Value::f64(1.5));
    doc.add(F::when, Value::date(DateTime::from_timestamp(1609459200)));
    doc.add(F::cat, Value::facet(*Facet::from_text("/a/b")));
    doc.add(F::blob, Value::from_bytes(std::vector<uint8_t>{1, 2}));
    doc.add(F::attrs, Value::json_object(JsonObject{{"a", JsonObject{{"b", "hello world"}}}, {"n", 42}}));
    doc.add(F::keys, Value::json_object(JsonObject{{"k", "hello"}}));
    ASSERT_TRUE(writer->add_document(std::move(doc)));
    ASSERT_TRUE(writer->commit());
    reader_.emplace(IndexReaderBuilder(*index_).reload_policy(ReloadPolicy::Manual).try_into_reader().value());
  }

  quelto::testing::TempDir dir_;
  std::optional<Index> index_;
  std::optional<IndexReader> reader_;
};

TEST_F(QueryParserFuzzTest, EveryTextGivesAQueryOrAnError) {
  std::vector<QueryParser> parsers;
  parsers.push_back(QueryParser::for_index(*index_, {}));
  parsers.push_back(QueryParser::for_index(*index_, {F::title, F::attrs}));
  parsers.push_back(QueryParser::for_index(*index_, {F::body, F::count, F::keys}));
  parsers.back().set_field_boost(F::body, 4.0f);
  parsers.back().set_conjunction_by_default();

  std::mt19937 random(20261217);
  std::uniform_int_distribution<size_t> fragment(0, kFragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  LeasedItem searcher = reader_->searcher();
  size_t parsed = 0;
  size_t counted = 0;
  std::set<QueryParserErrorKind> failures;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += kFragments[fragment(random)];
    for (const QueryParser& parser : parsers) {
      auto query = parser.parse_query(text);
      if (!query) {
        failures.insert(query.error().kind);
        continue;
      }
      ++parsed;
      // Compiling may refuse a query (a phrase on a field without
      // positions), but never stops the program.
      if ((*query)->count(*searcher) && searcher->search(**query, TopDocs::with_limit(3))) ++counted;
    }
  }
  // The fragments reach far into both outcomes, and every kind of failure.
  EXPECT_GT(parsed, 500u);
  EXPECT_GT(counted, 500u);
  EXPECT_EQ(failures.size(), 13u);
}

}  // namespace
}  // namespace korvane
