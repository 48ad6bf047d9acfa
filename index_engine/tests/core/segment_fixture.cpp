#include "index_engine/tests/core/segment_fixture.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "index_engine/common/bitset.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fieldnorm/fieldnorms_writer.h"
#include "index_engine/postings/inverted_index_serializer.h"
#include "index_engine/store/store_writer.h"

namespace korvane::testing {
namespace {

template <class T, class E>
T expect_ok(std::expected<T, E> result, const char* what) {
  if (!result) throw std::runtime_error(std::string("fixture step failed: ") + what);
  return std::move(*result);
}
template <class E>
void expect_ok(std::expected<void, E> result, const char* what) {
  if (!result) throw std::runtime_error(std::string("fixture step failed: ") + what);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// term -> doc -> positions, for one field.
using FieldPostings = std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>>;

CompositeFileWriter composite_writer(const Segment& segment, SegmentComponent component) {
  return CompositeFileWriter(expect_ok(segment.open_write(component), "open a component for writing"));
}

}  // namespace

Schema IndexFixture::schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_text_field("tag", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, false});
  builder.add_text_field("note", TextOptions{std::nullopt, true});
  builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{})));
  return std::move(builder).build();
}

IndexFixture::IndexFixture()
    : index_(expect_ok(IndexBuilder().schema(schema()).create_in_dir(dir_.path()), "create the index")) {}

SegmentMeta IndexFixture::write_segment(const std::vector<FixtureDoc>& docs, const SegmentOptions& options) {
  const Schema schema = index_.schema();
  const Segment segment = index_.new_segment().with_max_doc(static_cast<uint32_t>(docs.size()));

  FieldNormsWriter fieldnorms = FieldNormsWriter::for_schema(schema);
  std::map<Field, FieldPostings> postings;
  std::map<Field, uint64_t> total_tokens;
  for (uint32_t doc = 0; doc < docs.size(); ++doc) {
    const std::pair<Field, const std::string*> indexed[] = {{title(), &docs[doc].title}, {tag(), &docs[doc].tag}};
    for (const auto& [field, text] : indexed) {
      const std::vector<std::string> tokens = words(*text);
      fieldnorms.record(doc, field, static_cast<uint32_t>(tokens.size()));
      total_tokens[field] += tokens.size();
      for (uint32_t position = 0; position < tokens.size(); ++position) {
        postings[field][tokens[position]][doc].push_back(position);
      }
    }
  }
  fieldnorms.fill_up_to_max_doc(static_cast<uint32_t>(docs.size()));

  InvertedIndexSerializer serializer(composite_writer(segment, SegmentComponent::Terms),
                                     composite_writer(segment, SegmentComponent::Postings),
                                     composite_writer(segment, SegmentComponent::Positions), schema);
  for (const auto& [field, terms] : postings) {
    std::optional<FieldNormReader> norms;
    if (const std::vector<uint8_t>* ids = fieldnorms.fieldnorm_ids(field)) {
      norms = FieldNormReader(OwnedBytes::from_vec(*ids));
    }
    FieldSerializer field_serializer =
        expect_ok(serializer.new_field(field, total_tokens[field], norms), "start a field");
    for (const auto& [term, term_docs] : terms) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
      expect_ok(field_serializer.new_term(std::span(bytes, term.size()), static_cast<uint32_t>(term_docs.size())),
                "start a term");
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
  for (const FixtureDoc& fixture_doc : docs) {
    Document document;
    document.add(title(), Value::str(fixture_doc.title));
    document.add(tag(), Value::str(fixture_doc.tag));
    document.add(note(), Value::str(fixture_doc.note));
    document.retain_stored(schema);
    expect_ok(store.store(document), "store a document");
  }
  expect_ok(std::move(store).close(), "close the store");

  SegmentMeta meta = segment.meta();
  if (!options.deleted.empty()) {
    meta = meta.with_delete_meta(static_cast<uint32_t>(options.deleted.size()), options.delete_opstamp);
    BitSet alive = BitSet::new_all_set(static_cast<uint32_t>(docs.size()));
    for (uint32_t doc : options.deleted) alive.remove(doc);
    auto writer = expect_ok(Segment(index_, meta).open_write(SegmentComponent::Delete), "open the delete file");
    expect_ok(alive.serialize(writer), "write the delete file");
    expect_ok(writer.finish(), "finish the delete file");
  }
  meta.untrack_temp_docstore();
  if (options.drop_positions_file) std::filesystem::remove(dir_ / meta.relative_path(SegmentComponent::Positions));
  return meta;
}

void IndexFixture::commit(const std::vector<SegmentMeta>& segments, Opstamp opstamp) {
  const IndexMeta meta{.index_settings = index_.settings(),
                       .segments = segments,
                       .schema = index_.schema(),
                       .opstamp = opstamp,
                       .payload = {}};
  expect_ok(save_metas(meta, index_.directory()), "save the metas");
}

}  // namespace korvane::testing
