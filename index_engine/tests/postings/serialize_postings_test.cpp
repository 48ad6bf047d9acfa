/*
 * Indexes terms into an in-memory segment, serializes it and reads the term dictionaries back to
 * check order, ordinals and which terms are kept. Terms go through the per-field writers into one
 * shared PostingsWriterArena; write() then sends that arena through serialize_postings into three
 * composite files and reopens the terms file. Tests therefore add their terms first and call
 * write() afterwards. Field ids follow the order of registration: text 0, number 1, facet 2, json
 * 3.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "index_engine/directory/buffered_file_writer.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/postings/serialize_postings.h"
#include "index_engine/schema/schema.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/directory/test_writers.h"
#include "index_engine/tests/postings/postings_test_support.h"

namespace korvane {
namespace {

using testing::VecTokenStream;
using testing::WriterLog;

// The writer is moved into the composite file, while the log is shared with the caller, so the
// written bytes can still be read after the writer is gone.
CompositeFileWriter memory_composite(const std::shared_ptr<WriterLog>& log) {
  return CompositeFileWriter(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log)));
}

// A segment of four fields written through the real pipeline.
class SerializePostingsTest : public ::testing::Test {
 protected:
  // The order of the add calls fixes the field ids that the tests use as map keys. The per-field
  // writers are created last because they are built from the finished schema.
  SerializePostingsTest() {
    SchemaBuilder builder;
    text_ = builder.add_text_field("text", TextOptions{}.set_indexing_options({IndexRecordOption::Freq, true, "default"}));
    number_ = builder.add_field(FieldEntry("number", FieldType::u64(NumericOptions{true, false, false, std::nullopt})));
    facet_ = builder.add_field(FieldEntry("facet", FieldType::facet(FacetOptions{})));
    JsonObjectOptions json_options;
    json_options.indexing = TextFieldIndexing{IndexRecordOption::Position, false, "default"};
    json_ = builder.add_field(FieldEntry("json", FieldType::json_object(json_options)));
    schema_ = std::move(builder).build();
    writers_.emplace(PerFieldPostingsWriter::for_schema(*schema_));
  }

  // Writes the arena; returns each field's terms in dictionary order.
  std::map<uint32_t, std::vector<std::string>> write(TermOrdinalMaps* maps = nullptr) {
    InvertedIndexSerializer serializer(memory_composite(terms_log_), memory_composite(postings_log_),
                                       memory_composite(positions_log_), *schema_);
    auto result = serialize_postings(context_, *writers_, nullptr, nullptr, *schema_, serializer);
    EXPECT_TRUE(result.has_value());
    // EXPECT_TRUE does not stop the function, so the result is checked again before it is read.
    if (maps != nullptr && result) *maps = *result;
    // Closing has to come before the logs are opened, as a composite file can be read only when it
    // is complete.
    EXPECT_TRUE(std::move(serializer).close().has_value());

    auto terms_file = CompositeFile::open(FileSlice::from_vec(terms_log_->bytes));
    EXPECT_TRUE(terms_file.has_value());
    std::map<uint32_t, std::vector<std::string>> fields;
    for (uint32_t field = 0; field < 4; ++field) {
      auto slot = terms_file->slot_slice(field);
      // A field without terms has no slot and stays out of the returned map, so the size of the
      // map is the number of fields that have terms.
      if (!slot) continue;
      auto dictionary = TermDictionary::open(*slot);
      EXPECT_TRUE(dictionary.has_value());
      auto stream = dictionary->stream();
      auto& keys = fields[field];
      while (stream->advance().value()) keys.emplace_back(stream->key().begin(), stream->key().end());
    }
    return fields;
  }

  // Indexes the words as one text value. The position state is new for each call, so separate
  // calls do not continue each other's positions.
  void add_text(uint32_t doc, Field field, const std::vector<std::string>& words) {
    auto stream = VecTokenStream::of_words(words);
    Term buffer = Term::from_field_text(field, "");
    IndexingPosition position;
    writers_->get_for_field(field).index_text(doc, stream, buffer, context_, position);
  }

  std::optional<Schema> schema_;
  Field text_, number_, facet_, json_;
  // One arena serves all four fields, so recorded term ids run across fields and not per field.
  // 1024 is the table size.
  PostingsWriterArena context_{1024};
  std::optional<PerFieldPostingsWriter> writers_;
  std::shared_ptr<WriterLog> terms_log_ = std::make_shared<WriterLog>();
  std::shared_ptr<WriterLog> postings_log_ = std::make_shared<WriterLog>();
  std::shared_ptr<WriterLog> positions_log_ = std::make_shared<WriterLog>();
};

TEST_F(SerializePostingsTest, FieldsInIdOrderTermsInByteOrder) {
  // Fields and words are added out of order on purpose: facet before text, and "b" before "ab".
  // The order found in the files must then come from serialization.
  writers_->get_for_field(facet_).subscribe(0, 0, Term::from_field_text(facet_, "/x"), context_);
  add_text(0, text_, {"b", "abc", "ab"});
  writers_->get_for_field(number_).subscribe(0, 0, Term::from_field_u64(number_, 7), context_);
  TermOrdinalMaps maps;
  const auto fields = write(&maps);
  // The json field got no terms, so three of the four fields appear.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields.at(0), (std::vector<std::string>{"ab", "abc", "b"}));
  EXPECT_EQ(fields.at(2), std::vector<std::string>{"/x"});
  // Text and facet fields get maps from recorded id to ordinal; numbers none.
  EXPECT_EQ(maps.size(), 2u);
  // Ids follow insertion: "/x" took 0, then "b" 1, "abc" 2, "ab" 3. Sorted, "ab" is 0, "abc" 1 and
  // "b" 2, which gives 1 to 2, 2 to 1 and 3 to 0.
  EXPECT_EQ(maps.at(text_), (std::unordered_map<UnorderedTermId, TermOrdinal>{{1, 2}, {2, 1}, {3, 0}}));
  EXPECT_EQ(maps.at(facet_), (std::unordered_map<UnorderedTermId, TermOrdinal>{{0, 0}}));
  EXPECT_FALSE(maps.contains(number_));
}

// A well-formed JSON term is a path, a zero byte, a type letter and the value. Malformed ones are
// still recorded and counted; they are dropped only when the dictionary is written.
TEST_F(SerializePostingsTest, MalformedJsonTermsGetNoDictionaryEntry) {
  auto json_term = [&](std::string_view value) {
    return Term::from_type_and_bytes(Type::Json, json_, testing::as_bytes(value));
  };
  PostingsWriter& writer = writers_->get_for_field(json_);
  // The explicit length of 3 keeps the zero byte, which would otherwise end the string literal.
  // This is the one valid term among the five subscribed here.
  writer.subscribe(0, 0, json_term(std::string("a\0u", 3) + "12345678"), context_);
  // The malformed terms, in order: no zero byte, a type letter that is not accepted, nothing after
  // the zero byte, and a path byte that cannot occur in UTF-8.
  writer.subscribe(0, 0, json_term("nozero"), context_);
  writer.subscribe(0, 0, json_term(std::string("a\0x", 3) + "1"), context_);
  writer.subscribe(0, 0, json_term(std::string("a\0", 2)), context_);
  writer.subscribe(0, 0, json_term(std::string("\xff\0u", 3)), context_);
  auto stream = VecTokenStream::of_words({"hello"});
  // The buffer holds path and type letter, and index_text adds the token to it, which gives
  // "a\0shello".
  Term buffer = json_term(std::string("a\0s", 3));
  IndexingPosition position;
  writer.index_text(0, stream, buffer, context_, position);
  // Five subscribed terms and one token, so the count includes the four that will be dropped.
  EXPECT_EQ(writer.total_num_tokens(), 6u);

  const auto fields = write();
  // Both share the path, so the type letter decides the order: s before u.
  EXPECT_EQ(fields.at(3), (std::vector<std::string>{std::string("a\0shello", 8), std::string("a\0u12345678", 11)}));
}

// With nothing indexed, the files must still be valid composite files that open normally and hold
// no slots.
TEST_F(SerializePostingsTest, FieldsWithoutTermsGetNoSlot) {
  const auto fields = write();
  EXPECT_TRUE(fields.empty());
  auto postings_file = CompositeFile::open(FileSlice::from_vec(postings_log_->bytes));
  ASSERT_TRUE(postings_file.has_value());
  EXPECT_EQ(postings_file->num_slots(), 0u);
}

}  // namespace
}  // namespace korvane
