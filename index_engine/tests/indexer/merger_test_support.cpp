/*
 * Builds the schema and the small segments that the merge tests use as input, and reads back a
 * field's terms. Fields are addressed by number, so the order in which the schema adds them has to
 * agree with the code that fills documents.
 */
#include "index_engine/tests/indexer/merger_test_support.h"

#include <stdexcept>

#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/support/segment_of_documents.h"

namespace korvane::testing {
namespace {

// Unwraps a result or throws with `what` as context, which lets helpers that return values stop a
// test. The value is moved out, so move-only types work too.
template <class T>
T ok(std::expected<T, EngineError> value, const char* what) {
  if (!value) throw std::runtime_error(std::string(what) + ": " + value.error().debug());
  return std::move(*value);
}

}  // namespace

Schema merge_schema() {
  // The order of the calls sets the field numbers: title is 0, size 1 and note 2.
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{true, true, true, Cardinality::SingleValue})));
  builder.add_text_field("note", TextOptions{std::nullopt, true});
  return std::move(builder).build();
}

Segment write_merge_segment(const Index& index, const std::vector<MergeDoc>& docs,
                            const std::vector<uint32_t>& deleted) {
  std::vector<Document> documents;
  for (const MergeDoc& doc : docs) {
    Document document;
    document.add(Field(0), Value::str(doc.title));
    document.add(Field(1), Value::u64(doc.size));
    if (!doc.note.empty()) document.add(Field(2), Value::str(doc.note));
    documents.push_back(std::move(document));
  }
  return write_segment_of(index, std::move(documents), deleted);
}

Segment write_segment_of(const Index& index, std::vector<Document> docs, const std::vector<uint32_t>& deleted) {
  return write_segment_of_documents(index, std::move(docs), deleted);
}

std::vector<std::string> term_keys(const SegmentReader& reader, Field field) {
  auto inverted = ok(reader.inverted_index(field), "open the inverted index");
  auto stream = ok(inverted->terms().range().into_stream(), "stream the terms");
  // Keys are copied out because the stream moves on with each advance(). The position in `out` is
  // the term's ordinal.
  std::vector<std::string> out;
  while (ok(stream.advance(), "read a term")) out.emplace_back(stream.key().begin(), stream.key().end());
  return out;
}

}  // namespace korvane::testing
