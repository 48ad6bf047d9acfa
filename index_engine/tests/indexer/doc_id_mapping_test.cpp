/*
 * Checks how documents are renumbered when an index is sorted by one field. Field values go
 * through a fast-field writer, get_doc_id_mapping_from_field turns them into a permutation, and
 * that permutation then reorders per-document arrays and a document store. A mapping is written as
 * new-to-old: position is the new id, content is the old id. Expected permutations are spelled out
 * by hand or built by a formula, so a mix-up of the two directions shows as a wrong order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "index_engine/indexer/doc_id_mapping.h"
#include "index_engine/tests/fastfield/fast_field_fixture.h"
#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::numeric_field;

// These numbers must follow the order of the add_field calls in make_schema, since a field's id is
// its position there.
constexpr Field kTitle(0), kSize(1), kDelta(2), kScore(3), kMulti(4);

Schema make_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", TextOptions{}));
  builder.add_field(numeric_field("size", FieldTypeTag::U64, Cardinality::SingleValue));
  builder.add_field(numeric_field("delta", FieldTypeTag::I64, Cardinality::SingleValue));
  builder.add_field(numeric_field("score", FieldTypeTag::F64, Cardinality::SingleValue));
  builder.add_field(numeric_field("multi", FieldTypeTag::U64, Cardinality::MultiValues));
  return std::move(builder).build();
}

// The mapping of documents with the given values in one field; a missing
// optional leaves the field out of that document.
Result<DocIdMapping> sort_by(const Schema& schema, Field field, const std::vector<std::optional<Value>>& values,
                             bool descending) {
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  for (const auto& value : values) {
    // A document without the value is still added, so it takes up its doc id and the expected
    // permutations can count positions in `values` directly.
    Document document;
    if (value) document.add(field, *value);
    writer.add_document(document);
  }
  // The sort setting refers to the field by name, so the name is read back from the schema entry
  // instead of being repeated here.
  const IndexSortByField sort_by{schema.get_field_entry(field).name(), descending ? Order::Desc : Order::Asc};
  return get_doc_id_mapping_from_field(sort_by, schema, writer);
}

// Each case gives values by old id and expects old ids by new id. For 5, 3, 5, 1 ascending,
// document 3 holds the 1, document 1 the 3, and documents 0 and 2 tie on 5, giving {3, 1, 0, 2}.
// Descending gives {0, 2, 1, 3}, which is not the ascending result reversed, because ties stay in
// arrival order both ways.
TEST(DocIdMappingTest, SortsByTheFieldsValues) {
  const Schema schema = make_schema();
  struct Case {
    const char* name;
    Field field;
    std::vector<std::optional<Value>> values;
    bool descending;
    std::vector<uint32_t> new_doc_id_to_old;
  };
  const auto u = [](uint64_t v) { return std::optional<Value>(Value::u64(v)); };
  const auto i = [](int64_t v) { return std::optional<Value>(Value::i64(v)); };
  const auto f = [](double v) { return std::optional<Value>(Value::f64(v)); };
  const std::vector<Case> cases = {
      {"ascending, equal values keep arrival order", kSize, {u(5), u(3), u(5), u(1)}, false, {3, 1, 0, 2}},
      {"descending, equal values keep arrival order", kSize, {u(5), u(3), u(5), u(1)}, true, {0, 2, 1, 3}},
      {"three documents ascending", kSize, {u(5), u(3), u(5)}, false, {1, 0, 2}},
      {"three documents descending", kSize, {u(5), u(3), u(5)}, true, {0, 2, 1}},
      {"signed: a missing value sorts as zero", kDelta, {i(1), std::nullopt, i(-1)}, false, {2, 1, 0}},
      {"unsigned: a missing value sorts as zero", kSize, {u(1), std::nullopt, u(0)}, false, {1, 2, 0}},
      {"floats: negatives first", kScore, {f(2.5), f(-0.5), f(-7.0), std::nullopt}, false, {2, 1, 3, 0}},
      {"one document", kSize, {u(9)}, true, {0}},
  };
  for (const Case& c : cases) {
    const auto mapping = sort_by(schema, c.field, c.values, c.descending);
    ASSERT_TRUE(mapping.has_value()) << c.name;
    EXPECT_EQ(std::vector<uint32_t>(mapping->new_doc_id_to_old().begin(), mapping->new_doc_id_to_old().end()),
              c.new_doc_id_to_old)
        << c.name;
    // Going from new id to old and back must return the start, which ties the inverse table to the
    // forward one in every case.
    for (uint32_t new_doc = 0; new_doc < c.new_doc_id_to_old.size(); ++new_doc) {
      EXPECT_EQ(mapping->get_new_doc_id(mapping->get_old_doc_id(new_doc)), new_doc) << c.name;
    }
  }
}

TEST(DocIdMappingTest, InverseAndRemap) {
  // New ids 0 to 3 take old ids 3, 1, 0 and 2. Inverted, old 0 is at new 2, old 1 at 1, old 2 at 3
  // and old 3 at 0.
  const DocIdMapping mapping = DocIdMapping::from_new_to_old({3, 1, 0, 2});
  EXPECT_EQ(std::vector<uint32_t>(mapping.old_doc_id_to_new().begin(), mapping.old_doc_id_to_new().end()),
            (std::vector<uint32_t>{2, 1, 3, 0}));
  const std::vector<uint8_t> norms = {10, 20, 30, 40};
  // Remapping reads the old array through the new-to-old table: slot 0 takes norms[3], which is
  // 40. Using the inverse by mistake would put norms[2], 30, there.
  EXPECT_EQ(mapping.remap(std::span<const uint8_t>(norms)), (std::vector<uint8_t>{40, 20, 10, 30}));
  EXPECT_EQ(remap_doc_opstamps({7, 8, 9, 10}, &mapping), (std::vector<uint64_t>{10, 8, 7, 9}));
  // A null mapping means no sorting took place, so the stamps keep their order.
  EXPECT_EQ(remap_doc_opstamps({7, 8, 9, 10}, nullptr), (std::vector<uint64_t>{7, 8, 9, 10}));

  // The inverse is as long as the largest old id needs; absent ids map to 0.
  const DocIdMapping sparse = DocIdMapping::from_new_to_old({4, 1});
  // Old id 4 makes the table five long. Its entry is a real 0, as it becomes new id 0, while the
  // zeros at 0, 2 and 3 stand for absent ids, so a 0 alone does not prove that an old id is
  // mapped.
  EXPECT_EQ(std::vector<uint32_t>(sparse.old_doc_id_to_new().begin(), sparse.old_doc_id_to_new().end()),
            (std::vector<uint32_t>{0, 1, 0, 0, 0}));
  EXPECT_TRUE(DocIdMapping::from_new_to_old({}).old_doc_id_to_new().empty());
}

// The pairs come from the packed blocks first, then the pending values.
TEST(DocIdMappingTest, SortValuesAcrossAPackedBlock) {
  const Schema schema = make_schema();
  std::vector<std::optional<Value>> values;
  // Values fall from 1000 to 871 as ids rise, so ascending order is an exact reversal and new id n
  // must be old id 129 - n.
  for (uint64_t doc = 0; doc < 130; ++doc) values.push_back(Value::u64(1000 - doc));
  const auto mapping = sort_by(schema, kSize, values, false);
  ASSERT_TRUE(mapping.has_value());
  for (uint32_t new_doc = 0; new_doc < 130; ++new_doc) EXPECT_EQ(mapping->get_old_doc_id(new_doc), 129 - new_doc);

  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  for (const auto& value : values) writer.add_document(Document({{kSize, *value}}));
  // Collected pairs are still in doc id order, before any sorting: document 5 holds 1000 - 5 =
  // 995.
  const auto pairs = collect_doc_value_pairs(*writer.get_field_writer(kSize));
  ASSERT_EQ(pairs.size(), 130u);
  EXPECT_EQ(pairs[5], (std::pair<uint32_t, uint64_t>{5, 995}));
  EXPECT_EQ(pairs[129], (std::pair<uint32_t, uint64_t>{129, 871}));
}

// The sorted store returns for new id j the document stored as old id
// new_doc_id_to_old[j], across several compressed blocks.
TEST(DocIdMappingTest, StoreRewrittenInNewOrder) {
  std::vector<std::string> docs;
  for (size_t i = 0; i < 300; ++i) docs.push_back(testing::doc_text(i, 100 + i % 200));
  const StoreReader temp_store = testing::open_store(testing::write_store(docs));
  std::vector<uint32_t> new_doc_id_to_old;
  // 7 and 300 share no factor, so each old id turns up exactly once, while neighbouring new ids
  // lie 7 apart in the old store and wrap around: new id 43 reads old id 301 % 300 = 1.
  for (uint32_t j = 0; j < 300; ++j) new_doc_id_to_old.push_back((j * 7) % 300);
  const DocIdMapping mapping = DocIdMapping::from_new_to_old(new_doc_id_to_old);

  // The log is shared with the writer that the store takes over, so the written bytes can still be
  // read once the store is closed.
  auto log = std::make_shared<testing::WriterLog>();
  auto store = StoreWriter::create(std::make_unique<testing::MemoryWriter>(log), Compressor::Lz4);
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(write_docs_in_new_order(temp_store, *store, mapping));
  ASSERT_TRUE(std::move(*store).close());
  const StoreReader sorted = testing::open_store(log->bytes);
  for (uint32_t j = 0; j < 300; ++j) {
    const auto bytes = sorted.get_document_bytes(j);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->as_string_view(), docs[new_doc_id_to_old[j]]) << j;
  }

  // A document the temporary store lacks fails with the store's error.
  auto failing = StoreWriter::create(std::make_unique<testing::MemoryWriter>(log), Compressor::Lz4);
  // Old ids end at 299, so the first copy can succeed and the second cannot. Comparing with a
  // direct read shows that the error is passed on unchanged.
  const auto missing = write_docs_in_new_order(temp_store, *failing, DocIdMapping::from_new_to_old({0, 300}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), temp_store.get_document_bytes(300).error());
}

TEST(DocIdMappingTest, SortFieldMustBeASingleValuedFastField) {
  const Schema schema = make_schema();
  // No document is added, so the refusals depend on the sort field's name and schema entry alone.
  const FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  struct Case {
    const char* name;
    std::string error;
  };
  // A text field and a multi-valued one get the same message, whereas an unknown name gets its
  // own.
  const std::vector<Case> cases = {
      {"nope", "field to sort index by not found: nope"},
      {"", "field to sort index by not found: "},
      {"title", "sort index by field is required to be a fast field title"},
      {"multi", "sort index by field is required to be a fast field multi"},
  };
  for (const Case& c : cases) {
    const auto mapping = get_doc_id_mapping_from_field(IndexSortByField{c.name, Order::Asc}, schema, writer);
    ASSERT_FALSE(mapping.has_value()) << c.name;
    EXPECT_EQ(mapping.error(), EngineError::invalid_argument(c.error));
  }
  (void)kTitle;
  (void)kMulti;
}

}  // namespace
}  // namespace korvane
