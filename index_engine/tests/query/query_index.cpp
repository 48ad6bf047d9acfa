/*
 * Turns lists of words and numbers into an index in a temporary directory and opens searchers over
 * it. TestDoc gathers field values, add_segment writes them as one segment and remembers its meta,
 * and searcher() opens a reader for each remembered meta in turn. Setup failures become
 * exceptions, so a test stops at the step that broke. The schema at the end is the one TestFields
 * names by number.
 */
#include "index_engine/tests/query/query_index.h"

#include <algorithm>
#include <stdexcept>

#include "index_engine/core/searcher_generation.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/tests/support/segment_of_documents.h"

namespace korvane::testing {
namespace {

// Takes the result by value so that move-only contents can be moved out. On failure just the
// step's name goes into the exception, not the error itself.
template <class T, class E>
T expect_ok(std::expected<T, E> result, const char* what) {
  if (!result) throw std::runtime_error(std::string("query index step failed: ") + what);
  return std::move(*result);
}

}  // namespace

TestDoc& TestDoc::text(Field field, std::string_view words) {
  PreTokenizedString tokens{std::string(words), {}};
  // Runs of spaces give no empty tokens. For "a  b" the tokens are "a" at bytes 0 to 1 and "b" at
  // 3 to 4, with positions 0 and 1. The last word finds no further space, and min turns that npos
  // into the text's length.
  for (size_t start = 0, end = 0; (start = words.find_first_not_of(' ', end)) != std::string_view::npos;) {
    end = std::min(words.find(' ', start), words.size());
    Token token;
    token.offset_from = start;
    token.offset_to = end;
    token.position = tokens.tokens.size();
    token.text = std::string(words.substr(start, end - start));
    tokens.tokens.push_back(std::move(token));
  }
  document_.add(field, Value::pre_tok_str(std::move(tokens)));
  return *this;
}

TestDoc& TestDoc::u64(Field field, uint64_t value) {
  document_.add(field, Value::u64(value));
  return *this;
}

TestDoc& TestDoc::i64(Field field, int64_t value) {
  document_.add(field, Value::i64(value));
  return *this;
}

std::vector<TestDoc> text_docs(Field field, const std::vector<std::string>& texts) {
  std::vector<TestDoc> docs(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) docs[i].text(field, texts[i]);
  return docs;
}

// The directory is declared before the index, so it exists by the time this initializer uses its
// path.
QueryIndex::QueryIndex(Schema schema)
    : index_(expect_ok(IndexBuilder().schema(std::move(schema)).create_in_dir(dir_.path()), "create the index")) {}

void QueryIndex::add_segment(const std::vector<TestDoc>& docs, const std::vector<uint32_t>& deleted) {
  std::vector<Document> documents;
  for (const TestDoc& doc : docs) documents.push_back(doc.document());
  const SegmentMeta meta = write_segment_of_documents(index_, std::move(documents), deleted).meta();
  meta.untrack_temp_docstore();
  segments_.push_back(meta);
}

// Readers are opened anew on each call, so a searcher made earlier does not gain segments added
// later.
Searcher QueryIndex::searcher() const {
  std::vector<SegmentReader> readers;
  for (const SegmentMeta& meta : segments_) {
    readers.push_back(expect_ok(SegmentReader::open(Segment(index_, meta)), "open a segment"));
  }
  static CensusRegistry<SearcherGeneration> generations;
  // Must come before the readers are moved away in the next statement.
  auto generation = generations.track(SearcherGeneration::from_segment_readers(readers, 0));
  return expect_ok(Searcher::create(index_.schema(), index_, std::move(readers), std::move(generation)),
                   "create the searcher");
}

}  // namespace korvane::testing

namespace korvane::testing {

// Fields are numbered in the order they are added, so this order must stay in step with the
// constants in TestFields; a field inserted in the middle would shift the ones after it.
Schema TestFields::schema() {
  SchemaBuilder builder;
  builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_text_field("tag", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, false});
  builder.add_text_field("freqs", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false});
  builder.add_text_field("off", TextOptions{std::nullopt, true});
  NumericOptions indexed;
  indexed.indexed = true;
  builder.add_field(FieldEntry("num", FieldType::u64(indexed)));
  builder.add_field(FieldEntry("signed", FieldType::i64(indexed)));
  builder.add_text_field("freqs_no_norms",
                         TextOptions{TextFieldIndexing{IndexRecordOption::Freq, false, "default"}, false});
  return std::move(builder).build();
}

}  // namespace korvane::testing
