/*
 * Builds an index in a temporary folder and fills it one segment at a time. Rows of test data
 * become documents, the documents go through the segment writer, and the returned meta can be
 * opened directly or saved as committed state by a separate call. A step that returns an error
 * becomes an exception naming that step, so a failed setup ends the test at once.
 */
#include "index_engine/tests/core/segment_fixture.h"

#include <filesystem>
#include <stdexcept>

#include "index_engine/tests/support/segment_of_documents.h"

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

}  // namespace

// The order of the calls is the numbering of the fields: the accessors return Field(0) to Field(3)
// as constants, so title, tag, note and size must stay in this order.
Schema IndexFixture::schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_text_field("tag", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, false});
  builder.add_text_field("note", TextOptions{std::nullopt, true});
  builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{})));
  return std::move(builder).build();
}

// The folder member is declared before the index, so it exists when the index is created in it and
// is destroyed after it.
IndexFixture::IndexFixture()
    : index_(expect_ok(IndexBuilder().schema(schema()).create_in_dir(dir_.path()), "create the index")) {}

SegmentMeta IndexFixture::write_segment(const std::vector<FixtureDoc>& docs, const SegmentOptions& options) {
  std::vector<Document> documents;
  for (const FixtureDoc& doc : docs) {
    Document document;
    document.add(title(), Value::str(doc.title));
    // An empty tag adds no value at all, so a segment whose tags are all empty gets no postings
    // for this field.
    if (!doc.tag.empty()) document.add(tag(), Value::str(doc.tag));
    document.add(note(), Value::str(doc.note));
    documents.push_back(std::move(document));
  }
  const SegmentMeta meta =
      write_segment_of_documents(index_, std::move(documents), options.deleted, options.delete_opstamp).meta();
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
