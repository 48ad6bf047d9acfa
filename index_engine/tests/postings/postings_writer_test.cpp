/*
 * Feeds tokens to the postings writers and checks what their recorders keep in the arena and what
 * they replay. A token reaches its recorder either directly through subscribe or from a token
 * stream through index_text; the recorder is then read back by its address in the term index and
 * serialized into a RecordingSink. The arena context has to outlive each such read, because a
 * recorder refers to bytes stored there. Expected bytes are one-byte VInts with the high bit as
 * end mark.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "index_engine/postings/per_field_postings_writer.h"
#include "index_engine/postings/postings_writer.h"
#include "index_engine/postings/recorder.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/postings/postings_test_support.h"

namespace korvane {
namespace {

using testing::VecTokenStream;

// A replayed document in a form that can be compared; the defaulted equality also compares the
// deltas.
struct WrittenDoc {
  uint32_t doc;
  uint32_t term_freq;
  std::vector<uint32_t> deltas;
  bool operator==(const WrittenDoc&) const = default;
};

// Stands in for the field serializer as the target of Recorder::serialize, which needs only a
// matching write_doc.
struct RecordingSink {
  std::vector<WrittenDoc> docs;
  void write_doc(uint32_t doc, uint32_t term_freq, std::span<const uint32_t> deltas) {
    // The deltas are copied because a span does not own its memory and docs is read after the
    // call.
    docs.push_back({doc, term_freq, {deltas.begin(), deltas.end()}});
  }
};

FieldEntry text_entry(IndexRecordOption record) {
  return FieldEntry::new_text("body", TextOptions{}.set_indexing_options({record, true, "default"}));
}

// The term "t" of field 0 occurs at positions 0, 4, 7 in doc 5 and at 2 in
// doc 9; returns the list bytes and replays of its recorder.
template <class Recorder>
std::tuple<std::vector<uint8_t>, Recorder, std::vector<WrittenDoc>> record_example(
    IndexRecordOption record, const std::vector<uint32_t>* mapping_table = nullptr) {
  // The Recorder type must be the one the writer picks for this record option, since read_value
  // interprets the stored bytes as whatever type it is given.
  PostingsWriterArena context(1024);
  auto writer = choose_postings_writer(text_entry(record));
  const Term term = Term::from_field_text(Field(0), "t");
  for (auto [doc, position] : {std::pair{5u, 0u}, {5u, 4u}, {5u, 7u}, {9u, 2u}}) {
    EXPECT_EQ(writer->subscribe(doc, position, term, context), 0u);
  }
  EXPECT_EQ(writer->total_num_tokens(), 4u);
  const auto entries = context.term_index.iter();
  EXPECT_EQ(entries.size(), 1u);
  const Recorder recorder = context.term_index.read_value<Recorder>(entries[0].value_addr);
  std::vector<uint8_t> bytes;
  recorder.list.read_to_end(context.arena, bytes);
  RecordingSink sink;
  BufferLender lender;
  OldToNewDocIds mapping;
  if (mapping_table != nullptr) mapping = *mapping_table;
  // A null mapping replays the documents under their own ids. With a table, entry i is the new id
  // of document i.
  recorder.serialize(context.arena, mapping_table != nullptr ? &mapping : nullptr, sink, lender);
  // The arena ends with this function, so the list bytes are extracted beforehand. Of the returned
  // recorder only its own counters can still be used, not its list.
  return {bytes, recorder, sink.docs};
}

TEST(Recorders, ByteStreamsAndReplayOfTheThreeKinds) {
  {
    auto [bytes, recorder, docs] = record_example<DocIdsRecorder>(IndexRecordOption::Basic);
    // Document ids are stored whole, not as gaps: 5 gives 0x85 and 9 gives 0x89. This kind counts
    // neither documents nor occurrences, so the replay reports a frequency of 0.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x85, 0x89}));
    EXPECT_EQ(recorder.term_doc_freq(), std::nullopt);
    EXPECT_EQ(docs, (std::vector<WrittenDoc>{{5, 0, {}}, {9, 0, {}}}));
  }
  {
    auto [bytes, recorder, docs] = record_example<TermFreqRecorder>(IndexRecordOption::Freq);
    // A frequency is written once the next document begins. The 3 of document 5 is in the stream,
    // while the 1 of document 9 is still in current_tf and is added during the replay.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x85, 0x83, 0x89}));
    EXPECT_EQ(recorder.current_tf, 1u);
    EXPECT_EQ(recorder.term_doc_freq(), 2u);
    EXPECT_EQ(docs, (std::vector<WrittenDoc>{{5, 3, {}}, {9, 1, {}}}));
  }
  {
    auto [bytes, recorder, docs] = record_example<TermFreqAndPositionsRecorder>(IndexRecordOption::Position);
    // Positions are stored plus one, which frees 0 to mark the end of a document: 0, 4, 7 become
    // 0x81, 0x85, 0x88, followed by 0x80. The last document has no end mark yet. The replay turns
    // positions into deltas, here 0, 4, 3.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x85, 0x81, 0x85, 0x88, 0x80, 0x89, 0x83}));
    EXPECT_EQ(recorder.term_doc_freq(), 2u);
    EXPECT_EQ(docs, (std::vector<WrittenDoc>{{5, 3, {0, 4, 3}}, {9, 1, {2}}}));
  }
}

TEST(Recorders, ReorderedDocumentsComeOutAscendingWithTheirData) {
  std::vector<uint32_t> reverse(10);
  for (uint32_t i = 0; i < 10; ++i) reverse[i] = 9 - i;  // 5 -> 4, 9 -> 0
  // Document 9 becomes 0 and now comes first. Its frequency and positions must move with it,
  // including the frequency that was not yet in the stream.
  EXPECT_EQ(std::get<2>(record_example<DocIdsRecorder>(IndexRecordOption::Basic, &reverse)),
            (std::vector<WrittenDoc>{{0, 0, {}}, {4, 0, {}}}));
  EXPECT_EQ(std::get<2>(record_example<TermFreqRecorder>(IndexRecordOption::Freq, &reverse)),
            (std::vector<WrittenDoc>{{0, 1, {}}, {4, 3, {}}}));
  EXPECT_EQ(std::get<2>(record_example<TermFreqAndPositionsRecorder>(IndexRecordOption::Position, &reverse)),
            (std::vector<WrittenDoc>{{0, 1, {2}}, {4, 3, {0, 4, 3}}}));
}

TEST(PostingsWriter, DocIdsRecorderRecordsADocumentOnceButCountsEveryToken) {
  PostingsWriterArena context(1024);
  auto writer = choose_postings_writer(text_entry(IndexRecordOption::Basic));
  const Term term = Term::from_field_text(Field(0), "x");
  writer->subscribe(3, 0, term, context);
  writer->subscribe(3, 1, term, context);
  EXPECT_EQ(writer->total_num_tokens(), 2u);
  const auto recorder = context.term_index.read_value<DocIdsRecorder>(context.term_index.iter()[0].value_addr);
  std::vector<uint8_t> bytes;
  recorder.list.read_to_end(context.arena, bytes);
  // The second token of document 3 adds nothing to the list, though total_num_tokens counts both.
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x83});
}

TEST(PostingsWriter, TokensLongerThanTheLimitAreDroppedWithAWarning) {
  testing::LogCapture log;
  PostingsWriterArena context(1024);
  auto writer = choose_postings_writer(text_entry(IndexRecordOption::Position));
  // The lengths lie on both sides of the limit: 65530 is the longest token kept and 65531 the
  // shortest one dropped.
  auto stream = VecTokenStream::of_words({std::string(65530, 'a'), std::string(65531, 'b'), "c"});
  Term buffer = Term::from_field_text(Field(0), "");
  IndexingPosition position;
  writer->index_text(7, stream, buffer, context, position);

  EXPECT_EQ(context.term_index.len(), 2u);
  // A key is a 5-byte prefix and the token, so the longest is 65535 bytes, the largest length that
  // fits in two bytes.
  EXPECT_EQ(context.term_index.iter()[0].key.size(), 5u + 65530);
  // The dropped token is left out of both counts. The term buffer is cut back to its 5-byte prefix
  // afterwards, which makes it usable for the next value.
  EXPECT_EQ(position.num_tokens, 2u);
  EXPECT_EQ(writer->total_num_tokens(), 2u);
  EXPECT_EQ(buffer.len(), 5u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                       "WARN korvane::postings::postings_writer A token exceeding MAX_TOKEN_LEN (65531>65530) was "
                       "dropped. Search for MAX_TOKEN_LEN in the documentation for more information."});
}

TEST(PostingsWriter, ValuesOfOneFieldFollowEachOtherWithAGapOfOne) {
  PostingsWriterArena context(1024);
  auto writer = choose_postings_writer(text_entry(IndexRecordOption::Position));
  Term buffer = Term::from_field_text(Field(0), "");
  IndexingPosition position;
  auto first = VecTokenStream::of_words({"a", "b"});
  writer->index_text(0, first, buffer, context, position);
  // Tokens at 0 and 1 end at 2, and the gap of one moves the next value's start to 3. Position 2
  // stays unused, so a phrase cannot match across the two values.
  EXPECT_EQ(position.end_position, 3u);
  auto second = VecTokenStream::of_words({"c"});
  writer->index_text(0, second, buffer, context, position);
  auto empty = VecTokenStream::of_words({});
  IndexingPosition fresh;
  writer->index_text(0, empty, buffer, context, fresh);
  // An empty value still adds the gap, taking the end position from 0 to 1. It uses a position
  // state of its own so that the counts checked on the first one stay unaffected.
  EXPECT_EQ(fresh.end_position, 1u);
  EXPECT_EQ(position.num_tokens, 3u);

  std::vector<uint32_t> positions;
  for (const auto& entry : context.term_index.iter()) {
    const auto recorder = context.term_index.read_value<TermFreqAndPositionsRecorder>(entry.value_addr);
    RecordingSink sink;
    BufferLender lender;
    recorder.serialize(context.arena, nullptr, sink, lender);
    // Each term occurs once, so its first delta is its absolute position. The expected order
    // relies on iter() returning terms in the order they were first added.
    positions.push_back(sink.docs.at(0).deltas.at(0));
  }
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 1, 3}));
}

TEST(PostingsWriter, WriterKindFollowsTheFieldType) {
  struct Case {
    FieldEntry entry;
    size_t recorder_size;
  };
  // The recorder kind is inferred from the space it takes in the arena. Text fields follow their
  // record option, while the number, the facet and the text field without indexing options get the
  // recorder that keeps only document ids.
  const std::vector<Case> cases = {
      {text_entry(IndexRecordOption::Basic), sizeof(DocIdsRecorder)},
      {text_entry(IndexRecordOption::Freq), sizeof(TermFreqRecorder)},
      {text_entry(IndexRecordOption::Position), sizeof(TermFreqAndPositionsRecorder)},
      {FieldEntry("n", FieldType::u64(NumericOptions{true, false, false, std::nullopt})), sizeof(DocIdsRecorder)},
      {FieldEntry("f", FieldType::facet(FacetOptions{})), sizeof(DocIdsRecorder)},
      {FieldEntry::new_text("t", TextOptions{}), sizeof(DocIdsRecorder)},
  };
  for (const Case& c : cases) {
    PostingsWriterArena context(1024);
    auto writer = choose_postings_writer(c.entry);
    writer->subscribe(0, 0, Term::from_field_text(Field(0), "k"), context);
    writer->subscribe(1, 0, Term::from_field_text(Field(0), "k"), context);
    // The entry holds the key length, the 6-byte key and the recorder; the
    // next entry starts right after it.
    const Addr next = context.term_index.iter()[0].value_addr + static_cast<Addr>(c.recorder_size);
    writer->subscribe(0, 0, Term::from_field_text(Field(0), "z"), context);
    // After the end of the first recorder come a 2-byte key length and the 6-byte key of "z", its
    // 5-byte prefix and one letter; then its own recorder starts.
    EXPECT_EQ(context.term_index.iter()[1].value_addr, next + 2 + 6) << c.entry.name();
  }
}

}  // namespace
}  // namespace korvane
