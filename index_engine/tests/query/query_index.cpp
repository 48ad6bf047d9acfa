#include "index_engine/tests/query/query_index.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "index_engine/common/bitset.h"
#include "index_engine/core/searcher_generation.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fieldnorm/fieldnorms_writer.h"
#include "index_engine/postings/inverted_index_serializer.h"
#include "index_engine/schema/term.h"
#include "index_engine/store/store_writer.h"

namespace korvane::testing {
namespace {

template <class T, class E>
T expect_ok(std::expected<T, E> result, const char* what) {
  if (!result) throw std::runtime_error(std::string("query index step failed: ") + what);
  return std::move(*result);
}
template <class E>
void expect_ok(std::expected<void, E> result, const char* what) {
  if (!result) throw std::runtime_error(std::string("query index step failed: ") + what);
}

std::vector<uint8_t> value_bytes(const Term& term) {
  const auto bytes = term.value_bytes();
  return {bytes.begin(), bytes.end()};
}

// token -> doc -> positions, for one field.
using FieldPostings = std::map<std::vector<uint8_t>, std::map<uint32_t, std::vector<uint32_t>>>;

CompositeFileWriter composite_writer(const Segment& segment, SegmentComponent component) {
  return CompositeFileWriter(expect_ok(segment.open_write(component), "open a component for writing"));
}

}  // namespace

TestDoc& TestDoc::text(Field field, std::string_view words) {
  Value value{field, {}};
  std::istringstream in{std::string(words)};
  for (std::string word; in >> word;) value.tokens.emplace_back(word.begin(), word.end());
  values_.push_back(std::move(value));
  return *this;
}

TestDoc& TestDoc::u64(Field field, uint64_t value) {
  values_.push_back(Value{field, {value_bytes(Term::from_field_u64(field, value))}});
  return *this;
}

TestDoc& TestDoc::i64(Field field, int64_t value) {
  values_.push_back(Value{field, {value_bytes(Term::from_field_i64(field, value))}});
  return *this;
}

std::vector<TestDoc> text_docs(Field field, const std::vector<std::string>& texts) {
  std::vector<TestDoc> docs(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) docs[i].text(field, texts[i]);
  return docs;
}

QueryIndex::QueryIndex(Schema schema)
    : index_(expect_ok(IndexBuilder().schema(std::move(schema)).create_in_dir(dir_.path()), "create the index")) {}

void QueryIndex::add_segment(const std::vector<TestDoc>& docs, const std::vector<uint32_t>& deleted) {
  const Schema schema = index_.schema();
  const uint32_t max_doc = static_cast<uint32_t>(docs.size());
  const Segment segment = index_.new_segment().with_max_doc(max_doc);

  FieldNormsWriter fieldnorms = FieldNormsWriter::for_schema(schema);
  std::map<Field, FieldPostings> postings;
  std::map<Field, uint64_t> total_tokens;
  for (uint32_t doc = 0; doc < max_doc; ++doc) {
    std::map<Field, uint32_t> lengths;
    for (const TestDoc::Value& value : docs[doc].values()) {
      uint32_t& position = lengths[value.field];
      for (const auto& token : value.tokens) postings[value.field][token][doc].push_back(position++);
      total_tokens[value.field] += value.tokens.size();
    }
    for (const auto& [field, length] : lengths) fieldnorms.record(doc, field, length);
  }
  fieldnorms.fill_up_to_max_doc(max_doc);

  InvertedIndexSerializer serializer(composite_writer(segment, SegmentComponent::Terms),
                                     composite_writer(segment, SegmentComponent::Postings),
                                     composite_writer(segment, SegmentComponent::Positions), schema);
  for (const auto& [field, terms] : postings) {
    if (!schema.get_field_entry(field).field_type().is_indexed()) continue;
    std::optional<FieldNormReader> norms;
    if (const std::vector<uint8_t>* ids = fieldnorms.fieldnorm_ids(field)) {
      norms = FieldNormReader(OwnedBytes::from_vec(*ids));
    }
    FieldSerializer field_serializer =
        expect_ok(serializer.new_field(field, total_tokens[field], norms), "start a field");
    for (const auto& [token, term_docs] : terms) {
      expect_ok(field_serializer.new_term(token, static_cast<uint32_t>(term_docs.size())), "start a term");
      for (const auto& [doc, positions] : term_docs) {
        std::vector<uint32_t> deltas;
        uint32_t previous = 0;
        for (uint32_t position : positions) {
          deltas.push_back(position - previous);
          previous = position;
        }
        field_serializer.write_doc(doc, static_cast<uint32_t>(positions.size()), deltas);
      }
      expect_ok(field_serializer.close_term(), "close a term");
    }
    expect_ok(std::move(field_serializer).close(), "close a field");
  }
  expect_ok(std::move(serializer).close(), "close the postings");
  expect_ok(fieldnorms.serialize(composite_writer(segment, SegmentComponent::FieldNorms), std::nullopt),
            "write the norms");
  expect_ok(std::move(composite_writer(segment, SegmentComponent::FastFields)).close(), "write the fast fields");

  auto store_file = expect_ok(segment.open_write(SegmentComponent::Store), "open the store");
  StoreWriter store = expect_ok(
      StoreWriter::create(std::make_unique<BufferedFileWriter>(std::move(store_file)), Compressor::Lz4),
      "create the store writer");
  for (uint32_t doc = 0; doc < max_doc; ++doc) expect_ok(store.store(Document()), "store a document");
  expect_ok(std::move(store).close(), "close the store");

  SegmentMeta meta = segment.meta();
  if (!deleted.empty()) {
    meta = meta.with_delete_meta(static_cast<uint32_t>(deleted.size()), 1);
    BitSet alive = BitSet::new_all_set(max_doc);
    for (uint32_t doc : deleted) alive.remove(doc);
    auto writer = expect_ok(Segment(index_, meta).open_write(SegmentComponent::Delete), "open the delete file");
    expect_ok(alive.serialize(writer), "write the delete file");
    expect_ok(writer.finish(), "finish the delete file");
  }
  meta.untrack_temp_docstore();
  segments_.push_back(meta);
}

Searcher QueryIndex::searcher() const {
  std::vector<SegmentReader> readers;
  for (const SegmentMeta& meta : segments_) {
    readers.push_back(expect_ok(SegmentReader::open(Segment(index_, meta)), "open a segment"));
  }
  static CensusRegistry<SearcherGeneration> generations;
  auto generation = generations.track(SearcherGeneration::from_segment_readers(readers, 0));
  return expect_ok(Searcher::create(index_.schema(), index_, std::move(readers), std::move(generation)),
                   "create the searcher");
}

}  // namespace korvane::testing

namespace korvane::testing {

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
