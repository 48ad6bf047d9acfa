/*
 * Writes small segments into an in-memory directory with SegmentWriter and checks them by opening
 * them with SegmentReader. A writer is made for a new segment with a memory budget, takes
 * documents one at a time, and is used up by finalize, which returns the opstamps in the segment's
 * final document order; the segment is then given its document count and opened. The helpers at
 * the top wrap this path and turn terms, postings and stored documents into plain vectors. Tests
 * of refusals and failures drive the writer themselves, to see its state and the directory's files
 * between steps.
 */
#include "index_engine/indexer/segment_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield/fast_value.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::FaultOn;
using testing::RamIndex;

constexpr uint64_t kBudget = 10'000'000;

TextOptions text_indexed(std::string tokenizer, IndexRecordOption record = IndexRecordOption::Position,
                         bool stored = true) {
  return TextOptions{TextFieldIndexing{record, true, std::move(tokenizer)}, stored};
}

// Neither byte is plain text: the zero would end a C string, and 0xff never occurs in UTF-8.
const std::vector<uint8_t> kBlob = {0x00, 0xff};
// Copies by length, so zero bytes inside facet and JSON terms survive.
std::string text_of(std::span<const uint8_t> data) { return {data.begin(), data.end()}; }

// Writes one segment from `docs` (opstamps 1, 2, ...) and opens it.
struct WrittenSegment {
  // Indexed by document id: the entry at 0 belongs to the document that ended up first.
  std::vector<Opstamp> opstamps;
  SegmentReader reader;
};

// Failures throw because the function returns a value, and gtest's ASSERT macros work only in
// functions that return void. The exception fails the test with the error's text.
WrittenSegment write_segment(const Index& index, std::vector<Document> docs) {
  const Segment segment = index.new_segment();
  auto writer = SegmentWriter::for_segment(kBudget, segment);
  if (!writer) throw std::runtime_error(writer.error().debug());
  Opstamp opstamp = 0;
  for (Document& doc : docs) {
    if (auto added = writer->add_document({++opstamp, std::move(doc)}); !added) {
      throw std::runtime_error(added.error().debug());
    }
  }
  // Read before finalize, which takes the writer by move.
  const uint32_t max_doc = writer->max_doc();
  auto opstamps = std::move(*writer).finalize();
  if (!opstamps) throw std::runtime_error(opstamps.error().debug());
  auto reader = SegmentReader::open(segment.with_max_doc(max_doc));
  if (!reader) throw std::runtime_error(reader.error().debug());
  return {std::move(*opstamps), std::move(*reader)};
}

// Every term of a field, without the field header, in dictionary order.
std::vector<std::string> terms_of(const SegmentReader& reader, Field field) {
  auto inverted = reader.inverted_index(field);
  EXPECT_TRUE(inverted.has_value());
  auto stream = (*inverted)->terms().stream();
  EXPECT_TRUE(stream.has_value());
  std::vector<std::string> out;
  while (true) {
    // A missing value means an error and false means the end. An EXPECT doesn't stop the test, so
    // the break has to cover both, or an error would be dereferenced.
    auto more = stream->advance();
    EXPECT_TRUE(more.has_value());
    if (!more.has_value() || !*more) break;
    out.push_back(text_of(stream->key()));
  }
  return out;
}

// doc -> positions of `term` in the segment.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> postings_of(const SegmentReader& reader, const Term& term) {
  auto inverted = reader.inverted_index(term.field());
  EXPECT_TRUE(inverted.has_value());
  // Asks for as much detail as the field was indexed with, so one helper serves fields with and
  // without positions.
  auto postings = (*inverted)->read_postings(term, (*inverted)->record_option());
  EXPECT_TRUE(postings.has_value());
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
  // The outer value is missing on an error, the inner one when the term isn't in the dictionary;
  // both give an empty list, but the error has already been reported.
  if (!postings.has_value() || !postings->has_value()) return out;
  SegmentPostings& list = **postings;
  for (DocId doc = list.doc(); doc != TERMINATED; doc = list.advance()) {
    std::vector<uint32_t> positions;
    // Stays empty for fields without positions, which is why tests expect {0, {}} there.
    list.positions(positions);
    out.emplace_back(doc, std::move(positions));
  }
  return out;
}

std::vector<Document> stored_documents(const SegmentReader& reader) {
  auto store = reader.get_store_reader();
  EXPECT_TRUE(store.has_value());
  std::vector<Document> out;
  // Goes through the ids in order, so the result follows the segment's final order. A document
  // that can't be read is reported and left out, which makes the vector shorter.
  for (uint32_t doc = 0; doc < reader.max_doc(); ++doc) {
    auto document = store->get(doc);
    EXPECT_TRUE(document.has_value());
    if (document) out.push_back(std::move(*document));
  }
  return out;
}

// The order of these calls matters: title becomes Field(0) and size Field(1), and sized_documents
// relies on those numbers. Size has a single-valued fast column to sort by and is not indexed;
// title has no such column.
Schema sortable_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", text_indexed("default"));
  builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{false, false, true, Cardinality::SingleValue})));
  return std::move(builder).build();
}

std::vector<Document> sized_documents(const std::vector<std::pair<std::string, uint64_t>>& docs) {
  std::vector<Document> out;
  for (const auto& [title, size] : docs) {
    Document doc;
    doc.add(Field(0), Value::str(title));
    doc.add(Field(1), Value::u64(size));
    out.push_back(std::move(doc));
  }
  return out;
}

TEST(SegmentWriterTest, TheTermTableIsSizedFromTheBudget) {
  struct Case {
    uint64_t budget;
    size_t buckets;  // 0: the budget is refused
  };
  // Sizes are powers of two, and each starts at 48 bytes per bucket plus 3: 1024 * 48 + 3 = 49155,
  // 2048 * 48 + 3 = 98307 and 524288 * 48 + 3 = 25165827. One byte less gives the next smaller
  // size, or a refusal for the first. By that rule 70000000 would be enough for 1048576 buckets
  // (50331651), so it shows the upper limit of 524288.
  const std::vector<Case> cases = {
      {0, 0},         {49154, 0},         {49155, 1024},       {98306, 1024},     {98307, 2048},
      {196611, 4096}, {12582915, 262144}, {25165826, 262144},  {25165827, 524288}, {70000000, 524288},
      {uint64_t{1} << 40, 524288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const Result<size_t> size = initial_table_size(c.budget);
    if (c.buckets == 0) {
      ASSERT_FALSE(size.has_value());
      EXPECT_EQ(size.error().kind(), ErrorKind::InvalidArgument);
      EXPECT_EQ(size.error().text(), "per thread memory budget (=" + std::to_string(c.budget) +
                                         ") is too small. Raise the memory budget or lower the number of threads.");
    } else {
      ASSERT_TRUE(size.has_value());
      EXPECT_EQ(*size, c.buckets);
    }
  }
}

TEST(SegmentWriterTest, ABudgetTooSmallOpensNoFile) {
  SchemaBuilder builder;
  builder.add_text_field("title", text_indexed("default"));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  auto writer = SegmentWriter::for_segment(49154, ram.index.new_segment());
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error().kind(), ErrorKind::InvalidArgument);
  // The budget is checked before the writer creates anything, so a refusal leaves no stray files.
  EXPECT_TRUE(ram.directory.created().empty());
}

TEST(SegmentWriterTest, MemoryUsageCountsTheTermTableAndNeverFalls) {
  SchemaBuilder builder;
  const Field title = builder.add_text_field("title", text_indexed("default"));
  const Field size =
      builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{false, false, true, Cardinality::MultiValues})));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  auto writer = SegmentWriter::for_segment(kBudget, ram.index.new_segment());
  ASSERT_TRUE(writer.has_value());
  uint64_t previous = writer->mem_usage();
  // Even with no documents the table counts, at 16 bytes a bucket.
  EXPECT_GE(previous, 16 * *initial_table_size(kBudget));
  for (uint64_t i = 0; i < 3000; ++i) {
    Document doc;
    // Each document brings one new term, repeats a shared one, and ends in a run of 0 to 49
    // letters, so both new and known terms are covered.
    doc.add(title, Value::str("word" + std::to_string(i) + " shared " + std::string(i % 50, 'x')));
    doc.add(size, Value::u64(i));
    doc.add(size, Value::u64(i * 7));
    ASSERT_TRUE(writer->add_document({i, std::move(doc)}).has_value());
    const uint64_t now = writer->mem_usage();
    ASSERT_GE(now, previous) << "after document " << i;
    previous = now;
  }
  EXPECT_GT(previous, 16 * *initial_table_size(kBudget));
}

TEST(SegmentWriterTest, FinalizeLogsItsSteps) {
  RamIndex ram = testing::create_ram_index(sortable_schema());
  testing::LogCapture log;
  write_segment(ram.index, sized_documents({{"x", 1}}));
  // The resort-docstore step is logged even here, where no sort field is set, so the line alone
  // doesn't show that documents were moved.
  EXPECT_EQ(log.lines_of("korvane::indexer::segment_writer"),
            (std::vector<std::string>{"DEBUG korvane::indexer::segment_writer remap-and-write",
                                      "DEBUG korvane::indexer::segment_writer fastfield-serialize",
                                      "DEBUG korvane::indexer::segment_writer resort-docstore",
                                      "DEBUG korvane::indexer::segment_writer serializer-close"}));
}

TEST(SegmentWriterTest, ADocumentWithAValueOfTheWrongKindLeavesNoTrace) {
  SchemaBuilder builder;
  const Field title = builder.add_text_field("title", text_indexed("default"));
  const Field size =
      builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{true, false, true, Cardinality::SingleValue})));
  const Field tags = builder.add_field(FieldEntry("tags", FieldType::facet(FacetOptions{true})));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());

  const Segment segment = ram.index.new_segment();
  auto writer = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(writer.has_value());
  const uint64_t mem_before = writer->mem_usage();

  // The wrong value comes after fields that would otherwise be indexed,
  // stored and put in fast columns first.
  Document rejected;
  rejected.add(title, Value::str("alpha"));
  rejected.add(tags, Value::facet(*Facet::from_text("/x")));
  // The first value of this field is valid, so even a check made just before each value is used
  // would come too late: the 4 would already be in.
  rejected.add(size, Value::u64(4));
  rejected.add(size, Value::str("not a number"));
  auto added = writer->add_document({1, std::move(rejected)});
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().kind(), ErrorKind::SchemaError);
  EXPECT_EQ(added.error().text(), "Expected a U64 for field size");
  EXPECT_EQ(writer->max_doc(), 0u);
  EXPECT_EQ(writer->mem_usage(), mem_before);

  Document accepted;
  accepted.add(title, Value::str("beta"));
  accepted.add(size, Value::u64(7));
  ASSERT_TRUE(writer->add_document({2, std::move(accepted)}).has_value());
  auto opstamps = std::move(*writer).finalize();
  ASSERT_TRUE(opstamps.has_value());
  // The rejected document gets no id: the accepted one becomes document 0, with its own opstamp 2.
  EXPECT_EQ(*opstamps, std::vector<Opstamp>{2});

  auto reader = SegmentReader::open(segment.with_max_doc(1));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(terms_of(*reader, title), std::vector<std::string>{"beta"});
  // A facet also enters its root, so not even that may appear here.
  EXPECT_TRUE(terms_of(*reader, tags).empty());
  // Terms are listed without the field header, hence value_bytes and not the whole term.
  EXPECT_EQ(terms_of(*reader, size), std::vector<std::string>{text_of(Term::from_field_u64(size, 7).value_bytes())});
  auto column = reader->fast_fields().typed_reader(size);
  ASSERT_TRUE(column.has_value());
  // A leftover 4 from the rejected document would show up here at id 0.
  EXPECT_EQ(column->get_val(0), 7u);
  const std::vector<Document> stored = stored_documents(*reader);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(*stored[0].get_first(title)->as_text(), "beta");
}

// An added document is left as it was, values of fields not stored
// included, so that its storage can be refilled; the store still keeps only
// the stored values.
TEST(SegmentWriterTest, AnAddedDocumentIsLeftAsItWas) {
  SchemaBuilder builder;
  const Field title = builder.add_text_field("title", text_indexed("default"));
  const Field note = builder.add_text_field("note", text_indexed("default", IndexRecordOption::Freq, false));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  const Segment segment = ram.index.new_segment();
  auto writer = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(writer.has_value());
  Document doc;
  // The unstored value comes first, so taking it out of the document would shift the title.
  doc.add(note, Value::str("unstored words"));
  doc.add(title, Value::str("kept title"));
  const AddOperation operation{1, doc};
  ASSERT_TRUE(writer->add_document(operation));
  EXPECT_EQ(operation.document, doc);
  ASSERT_TRUE(std::move(*writer).finalize());
  auto reader = SegmentReader::open(segment.with_max_doc(1));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(terms_of(*reader, note), (std::vector<std::string>{"unstored", "words"}));
  const std::vector<Document> stored = stored_documents(*reader);
  ASSERT_EQ(stored.size(), 1u);
  Document expected;
  expected.add(title, Value::str("kept title"));
  EXPECT_EQ(stored[0], expected);
}

TEST(SegmentWriterTest, TwoTextValuesContinueOnePositionSequenceAndOneNorm) {
  SchemaBuilder builder;
  const Field title = builder.add_text_field("title", text_indexed("default"));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  Document doc;
  doc.add(title, Value::str("red fox"));
  doc.add(title, Value::str("jumps"));
  // A document with no values still takes an id and gets norm 0.
  Document empty;
  const WrittenSegment written = write_segment(ram.index, {std::move(doc), std::move(empty)});

  using Postings = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
  EXPECT_EQ(postings_of(written.reader, Term::from_field_text(title, "red")), (Postings{{0, {0}}}));
  EXPECT_EQ(postings_of(written.reader, Term::from_field_text(title, "fox")), (Postings{{0, {1}}}));
  // The second value starts two after the last position of the first, 1 + 2 = 3. Position 2 stays
  // unused, so a phrase query for "fox jumps" can't match across the two values.
  EXPECT_EQ(postings_of(written.reader, Term::from_field_text(title, "jumps")), (Postings{{0, {3}}}));
  auto norms = written.reader.get_fieldnorms_reader(title);
  ASSERT_TRUE(norms.has_value());
  EXPECT_EQ(norms->fieldnorm(0), 3u);
  EXPECT_EQ(norms->fieldnorm(1), 0u);
  auto inverted = written.reader.inverted_index(title);
  ASSERT_TRUE(inverted.has_value());
  EXPECT_EQ((*inverted)->total_num_tokens(), 3u);
}

TEST(SegmentWriterTest, AnUnregisteredTokenizerIndexesNothingButTheDocumentIsAdded) {
  SchemaBuilder builder;
  // A tokenizer name that isn't registered is no error: neither making the writer nor adding the
  // document fails.
  const Field title = builder.add_text_field("title", text_indexed("no_such_tokenizer"));
  const Field size =
      builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{true, true, false, std::nullopt})));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  Document doc;
  doc.add(title, Value::str("hello world"));
  doc.add(size, Value::u64(3));
  const WrittenSegment written = write_segment(ram.index, {std::move(doc)});

  EXPECT_EQ(written.opstamps, std::vector<Opstamp>{1});
  EXPECT_TRUE(terms_of(written.reader, title).empty());
  auto norms = written.reader.get_fieldnorms_reader(title);
  ASSERT_TRUE(norms.has_value());
  EXPECT_EQ(norms->fieldnorm_id(0), 0);
  // Only text fields record norms: an indexed number asking for them gets 0.
  auto size_norms = written.reader.get_fieldnorms_reader(size);
  ASSERT_TRUE(size_norms.has_value());
  EXPECT_EQ(size_norms->fieldnorm_id(0), 0);
  const std::vector<Document> stored = stored_documents(written.reader);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(*stored[0].get_first(title)->as_text(), "hello world");
}

TEST(SegmentWriterTest, AFacetGivesItsRootEveryPrefixAndItselfAndItsColumnHoldsTheWholePath) {
  SchemaBuilder builder;
  const Field category = builder.add_field(FieldEntry("category", FieldType::facet(FacetOptions{false})));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  Document first;
  first.add(category, Value::facet(*Facet::from_text("/a/b")));
  Document second;
  second.add(category, Value::facet(*Facet::from_text("/a")));
  second.add(category, Value::facet(*Facet::from_text("/0")));
  const WrittenSegment written = write_segment(ram.index, {std::move(first), std::move(second)});

  // The parts of a facet path are joined by a zero byte. The string is put together in pieces
  // because a single literal would end at that byte when turned into a string.
  const std::string a_b = std::string("a") + '\0' + "b";
  // The first document gives root, a and a/b, the second root, a and 0. The dictionary holds each
  // once, in byte order, which puts the root's empty term first.
  EXPECT_EQ(terms_of(written.reader, category), (std::vector<std::string>{"", "0", "a", a_b}));
  using Postings = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
  // The second document has two facets under the root but is listed once.
  EXPECT_EQ(postings_of(written.reader, Term::from_facet(category, Facet::root())), (Postings{{0, {}}, {1, {}}}));
  auto column = written.reader.fast_fields().multi_values(category);
  ASSERT_TRUE(column.has_value());
  std::vector<uint64_t> ordinals;
  ASSERT_TRUE(column->values_of_doc(0, ordinals).has_value());
  // The column stores places in the dictionary above: a/b is the fourth term, so 3.
  EXPECT_EQ(ordinals, std::vector<uint64_t>{3});
  ASSERT_TRUE(column->values_of_doc(1, ordinals).has_value());
  // /a is 2 and /0 is 1. They were added as 2, 1 and come back ascending, so a column of facets
  // doesn't keep the order of adding.
  EXPECT_EQ(ordinals, (std::vector<uint64_t>{1, 2}));
}

TEST(SegmentWriterTest, OnlyASortedIndexGoesThroughATemporaryStore) {
  struct Case {
    std::optional<Order> order;
    std::vector<std::string> titles;  // in the segment's final order
    std::vector<Opstamp> opstamps;
  };
  // Opstamps count the documents as they are added: five 1, three 2, five again 3, one 4. The two
  // documents of size 5 keep that order in both directions, 1 before 3, so descending is not
  // ascending reversed.
  const std::vector<Case> cases = {
      {std::nullopt, {"five", "three", "five again", "one"}, {1, 2, 3, 4}},
      {Order::Asc, {"one", "three", "five", "five again"}, {4, 2, 1, 3}},
      {Order::Desc, {"five", "five again", "three", "one"}, {1, 3, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order ? static_cast<int>(*c.order) : -1);
    IndexSettings settings;
    if (c.order) settings.sort_by_field = IndexSortByField{"size", *c.order};
    RamIndex ram = testing::create_ram_index(sortable_schema(), settings);
    const WrittenSegment written = write_segment(
        ram.index, sized_documents({{"five", 5}, {"three", 3}, {"five again", 5}, {"one", 1}}));

    EXPECT_EQ(written.opstamps, c.opstamps);
    std::vector<std::string> titles;
    for (const Document& doc : stored_documents(written.reader)) titles.push_back(*doc.get_first(Field(0))->as_text());
    EXPECT_EQ(titles, c.titles);
    // Postings follow the new order too.
    using Postings = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
    const auto one_at = static_cast<uint32_t>(std::find(titles.begin(), titles.end(), "one") - titles.begin());
    EXPECT_EQ(postings_of(written.reader, Term::from_field_text(Field(0), "one")), (Postings{{one_at, {0}}}));

    // So do the field norms and the fast-field column.
    auto norms = written.reader.get_fieldnorms_reader(Field(0));
    ASSERT_TRUE(norms.has_value());
    auto sizes = written.reader.fast_fields().typed_reader(Field(1));
    ASSERT_TRUE(sizes.has_value());
    for (uint32_t doc = 0; doc < titles.size(); ++doc) {
      // Sizes and lengths differ between titles, so a norm or a column left in the old order would
      // show: "five again" is the one title with two tokens.
      EXPECT_EQ(norms->fieldnorm(doc), titles[doc] == "five again" ? 2u : 1u) << doc;
      EXPECT_EQ(sizes->get_val(doc), titles[doc].starts_with("five") ? 5u : titles[doc] == "three" ? 3u : 1u) << doc;
    }

    bool temp_store_written = false;
    for (const std::string& path : ram.directory.created()) temp_store_written |= path.ends_with(".store.temp");
    // An unsorted index can write its store in place; a sorted one has to wait until the final
    // order is known, so documents go to a temporary store first.
    EXPECT_EQ(temp_store_written, c.order.has_value());
  }
}

TEST(SegmentWriterTest, ASortFieldWithoutASingleValuedColumnFailsBeforeAnyFileIsFinished) {
  IndexSettings settings;
  // Title is a text field with no fast column. The setting is accepted at first, and the document
  // too; finalize is where the mismatch comes out.
  settings.sort_by_field = IndexSortByField{"title", Order::Asc};
  RamIndex ram = testing::create_ram_index(sortable_schema(), settings);
  auto writer = SegmentWriter::for_segment(kBudget, ram.index.new_segment());
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_document({1, std::move(sized_documents({{"x", 1}})[0])}).has_value());
  auto finalized = std::move(*writer).finalize();
  ASSERT_FALSE(finalized.has_value());
  EXPECT_EQ(finalized.error().text(), "sort index by field is required to be a fast field title");
  EXPECT_TRUE(ram.directory.finished().empty());
}

TEST(SegmentWriterTest, AFailingFastFieldCloseLeavesPostingsAndStoreUnfinished) {
  RamIndex ram = testing::create_ram_index(sortable_schema());
  auto writer = SegmentWriter::for_segment(kBudget, ram.index.new_segment());
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_document({1, std::move(sized_documents({{"x", 1}})[0])}).has_value());
  ram.directory.inject_fault(FaultOn::Finish, ".fast");
  auto finalized = std::move(*writer).finalize();
  ASSERT_FALSE(finalized.has_value());
  EXPECT_EQ(finalized.error().kind(), ErrorKind::IoError);
  // This file is finished before the fast fields are closed and so is complete. Those below are
  // the failing file and the ones that would be finished after it.
  EXPECT_TRUE(ram.directory.is_finished(".fieldnorm"));
  for (const char* unfinished : {".fast", ".term", ".idx", ".pos", ".store"}) {
    EXPECT_FALSE(ram.directory.is_finished(unfinished)) << unfinished;
  }
}

TEST(SegmentWriterTest, WithoutIndexedFieldsThePostingsFilesHoldEmptyTables) {
  SchemaBuilder builder;
  const Field note = builder.add_text_field("note", TextOptions{std::nullopt, true});
  RamIndex ram = testing::create_ram_index(std::move(builder).build());
  Document doc;
  doc.add(note, Value::str("kept, not indexed"));
  const Segment segment = ram.index.new_segment();
  auto writer = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_document({5, std::move(doc)}).has_value());
  ASSERT_TRUE(writer->add_document({6, Document()}).has_value());
  auto opstamps = std::move(*writer).finalize();
  ASSERT_TRUE(opstamps.has_value());
  // Opstamps are returned as given, and the empty document counts as one.
  EXPECT_EQ(*opstamps, (std::vector<Opstamp>{5, 6}));

  // The three files exist and can be parsed although they have no field to hold, and the reader
  // below opens the segment like any other.
  for (SegmentComponent component : {SegmentComponent::Terms, SegmentComponent::Postings, SegmentComponent::Positions}) {
    auto file = segment.open_read(component);
    ASSERT_TRUE(file.has_value());
    auto composite = CompositeFile::open(*file);
    ASSERT_TRUE(composite.has_value());
    EXPECT_EQ(composite->num_slots(), 0u);
  }
  auto reader = SegmentReader::open(segment.with_max_doc(2));
  ASSERT_TRUE(reader.has_value());
  const std::vector<Document> stored = stored_documents(*reader);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(*stored[0].get_first(note)->as_text(), "kept, not indexed");
  EXPECT_TRUE(stored[1].is_empty());
}

// One field of every type, read back through the segment reader.
TEST(SegmentWriterTest, EveryValueOfAWrittenSegmentReadsBack) {
  SchemaBuilder builder;
  const Field title = builder.add_text_field("title", text_indexed("default"));
  // The raw tokenizer keeps the whole value as one term, capitals and space included.
  const Field hidden = builder.add_text_field("hidden", text_indexed("raw", IndexRecordOption::Basic, false));
  const Field count =
      builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{true, false, true, Cardinality::SingleValue})));
  const Field delta = builder.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{true, false, true, std::nullopt})));
  // Has a fast column of several values but is not stored; delta is the opposite, stored without a
  // column.
  const Field score =
      builder.add_field(FieldEntry("score", FieldType::f64(NumericOptions{true, false, false, Cardinality::MultiValues})));
  const Field when = builder.add_field(FieldEntry("when", FieldType::date(NumericOptions{true, false, true, std::nullopt})));
  const Field blob = builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{true, false, true, true})));
  const Field attrs = builder.add_field(
      FieldEntry("attrs", FieldType::json_object(JsonObjectOptions{true, TextFieldIndexing{IndexRecordOption::Position,
                                                                                            false, "default"}})));
  RamIndex ram = testing::create_ram_index(std::move(builder).build());

  Document doc;
  // Given tokens are used as they are: the one token keeps its capital and its position 4, and the
  // word Tokens is never indexed although it is stored.
  doc.add(title, Value::pre_tok_str(PreTokenizedString{"Given Tokens", {Token{0, 5, 4, "Given", 1}}}));
  doc.add(title, Value::u64(99));  // a text field skips other kinds, yet stores them
  doc.add(hidden, Value::str("Secret Words"));
  doc.add(count, Value::u64(42));
  doc.add(delta, Value::i64(-5));
  doc.add(score, Value::f64(2.5));
  doc.add(score, Value::f64(-1.0));
  // The fraction of 0.9 seconds is dropped: the term and the stored value below both stand for
  // second 1000.
  doc.add(when, Value::date(DateTime::from_timestamp(1000, 900'000'000)));
  doc.add(blob, Value::from_bytes(kBlob));
  doc.add(attrs, Value::json_object(JsonObject::parse(R"({"k": "Some Text", "n": 3})")));
  const WrittenSegment written = write_segment(ram.index, {std::move(doc), Document()});

  using Postings = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
  EXPECT_EQ(terms_of(written.reader, title), std::vector<std::string>{"Given"});
  EXPECT_EQ(postings_of(written.reader, Term::from_field_text(title, "Given")), (Postings{{0, {4}}}));
  EXPECT_EQ(terms_of(written.reader, hidden), std::vector<std::string>{"Secret Words"});
  const std::vector<Term> single_terms = {
      Term::from_field_u64(count, 42), Term::from_field_i64(delta, -5), Term::from_field_f64(score, 2.5),
      Term::from_field_f64(score, -1.0), Term::from_field_date(when, DateTime::from_timestamp(1000)),
      Term::from_field_bytes(blob, kBlob)};
  for (const Term& term : single_terms) {
    EXPECT_EQ(postings_of(written.reader, term), (Postings{{0, {}}})) << term.debug();
  }
  // A JSON term is the path, a zero byte, a letter for the type and the value; s marks text.
  const std::string k_text = std::string("k") + '\0' + "s";
  std::string n_three = std::string("n") + '\0' + "u";
  // The number 3 takes eight bytes, highest first, so seven zeros come before it.
  n_three.append(7, '\0');
  n_three.push_back('\3');
  EXPECT_EQ(terms_of(written.reader, attrs), (std::vector<std::string>{k_text + "some", k_text + "text", n_three}));

  auto counts = written.reader.fast_fields().typed_reader(count);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->get_val(0), 42u);
  // A single-valued column has no gaps: the document without a count reads as 0, like one with a
  // real 0.
  EXPECT_EQ(counts->get_val(1), 0u);
  auto scores = written.reader.fast_fields().multi_values(score);
  ASSERT_TRUE(scores.has_value());
  std::vector<uint64_t> score_forms;
  ASSERT_TRUE(scores->values_of_doc(0, score_forms).has_value());
  // Several numbers keep the order in which they were added, unlike the facet ordinals above.
  EXPECT_EQ(score_forms, (std::vector<uint64_t>{f64_to_u64(2.5), f64_to_u64(-1.0)}));
  auto blobs = written.reader.fast_fields().bytes(blob);
  ASSERT_TRUE(blobs.has_value());
  auto blob0 = blobs->get_bytes(0);
  ASSERT_TRUE(blob0.has_value());
  // The length is given because the data starts with a zero byte; without it the string would be
  // empty.
  EXPECT_EQ(text_of(*blob0), std::string("\x00\xff", 2));

  const std::vector<Document> stored = stored_documents(written.reader);
  ASSERT_EQ(stored.size(), 2u);
  // Hidden and score aren't stored and so are missing. The pre-tokenized value comes back as a
  // plain string, and the title's number is kept.
  Document expected;
  expected.add(title, Value::str("Given Tokens"));
  expected.add(title, Value::u64(99));
  expected.add(count, Value::u64(42));
  expected.add(delta, Value::i64(-5));
  expected.add(when, Value::date(DateTime::from_timestamp(1000)));
  expected.add(blob, Value::from_bytes(kBlob));
  expected.add(attrs, Value::json_object(JsonObject::parse(R"({"k": "Some Text", "n": 3})")));
  EXPECT_EQ(stored[0], expected);
  EXPECT_TRUE(stored[1].is_empty());
}

}  // namespace
}  // namespace korvane
