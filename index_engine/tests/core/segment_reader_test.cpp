/*
 * Opens segments written by the fixture and checks what the reader gives back: live documents,
 * postings, norms and stored values, and the error for each missing or damaged file. Further tests
 * cover how the per-field inverted index readers are built, shared between copies and threads, or
 * made afresh for fields without postings. The last group changes files on disk and requires the
 * streamed checksum check, which reads through a small buffer, to reach the same verdict as the
 * check through the directory's maps.
 */
#include "index_engine/core/segment_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <thread>
#include <string>
#include <vector>

#include "index_engine/core/streamed_checksums.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;
using testing::LogCapture;
using testing::SegmentOptions;

// A document's id is its row number here, and many expected numbers below are counted from these
// titles: 3 + 2 + 3 + 1 + 2 = 11 words, 7 of them distinct, with "apple" in documents 0, 1 and 2.
// Changing a row means recounting them.
const std::vector<FixtureDoc> kDocs = {
    {"red apple pie", "fruit", "first"},
    {"green apple", "fruit", "second"},
    {"apple apple tart", "baked", "third"},
    {"plum", "fruit", "fourth"},
    {"cherry red", "only-deleted", "fifth"},
};

std::vector<uint32_t> alive_ids(const SegmentReader& reader) {
  std::vector<uint32_t> ids;
  DocIdsAlive alive = reader.doc_ids_alive();
  while (auto doc = alive.next()) ids.push_back(*doc);
  return ids;
}

// Every document of the postings with its frequency and positions.
struct Posting {
  uint32_t doc;
  uint32_t term_freq;
  std::vector<uint32_t> positions;
  bool operator==(const Posting&) const = default;
};
// The postings already stand on their first document when passed in, so the loop reads before it
// advances. It runs to the end marker and uses the postings up. Without recorded positions the
// inner vector stays empty.
std::vector<Posting> all_postings(SegmentPostings& postings) {
  std::vector<Posting> out;
  for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
    Posting posting{doc, postings.term_freq(), {}};
    postings.positions(posting.positions);
    out.push_back(posting);
  }
  return out;
}

// GoogleTest builds a new object for each test, so each one starts with its own empty index
// folder.
class SegmentReaderTest : public ::testing::Test {
 protected:
  Result<SegmentReader> open(const SegmentMeta& meta, std::optional<AliveBitSet> custom = std::nullopt) {
    return SegmentReader::open(Segment(fixture_.index(), meta), std::move(custom));
  }
  IndexFixture fixture_;
};

TEST_F(SegmentReaderTest, WithoutDeletesEveryDocumentIsAlive) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  auto reader = open(meta);
  ASSERT_TRUE(reader) << reader.error().debug();
  EXPECT_EQ(reader->max_doc(), 5u);
  EXPECT_EQ(reader->num_docs(), 5u);
  // Without deletes there is no bit set at all, rather than one with every bit set, so callers
  // must treat its absence as all alive.
  EXPECT_FALSE(reader->alive_bitset().has_value());
  EXPECT_EQ(reader->delete_opstamp(), std::nullopt);
  EXPECT_EQ(reader->segment_id(), meta.id());
  EXPECT_EQ(alive_ids(*reader), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST_F(SegmentReaderTest, StoredDeletesDecideWhichDocumentsLive) {
  const SegmentMeta meta = fixture_.write_segment(kDocs, SegmentOptions{.deleted = {1, 4}, .delete_opstamp = 9});
  auto reader = open(meta);
  ASSERT_TRUE(reader) << reader.error().debug();
  EXPECT_EQ(reader->max_doc(), 5u);
  // Documents 1 and 4 of the five are deleted. The ids of the others do not move, so max_doc stays
  // 5 and remains the bound for ids.
  EXPECT_EQ(reader->num_docs(), 3u);
  EXPECT_EQ(reader->delete_opstamp(), std::optional<Opstamp>(9));
  ASSERT_TRUE(reader->alive_bitset().has_value());
  EXPECT_EQ(alive_ids(*reader), (std::vector<uint32_t>{0, 2, 3}));

  // A term found only in deleted documents still has its document count.
  auto tag = reader->inverted_index(fixture_.tag());
  ASSERT_TRUE(tag) << tag.error().debug();
  EXPECT_EQ((*tag)->doc_freq(Term::from_field_text(fixture_.tag(), "only-deleted")).value(), 1u);
}

TEST_F(SegmentReaderTest, DeletesOfNoDocumentReadNoDeleteFile) {
  // The meta records deletes of zero documents, and no delete file exists.
  const SegmentMeta meta = fixture_.write_segment(kDocs).with_delete_meta(0, 3);
  ASSERT_FALSE(std::filesystem::exists(fixture_.dir() / meta.relative_path(SegmentComponent::Delete)));
  auto reader = open(meta);
  ASSERT_TRUE(reader) << reader.error().debug();
  EXPECT_FALSE(reader->alive_bitset().has_value());
  EXPECT_EQ(reader->num_docs(), 5u);
  EXPECT_EQ(reader->delete_opstamp(), std::optional<Opstamp>(3));
  EXPECT_EQ(alive_ids(*reader).size(), 5u);
}

TEST_F(SegmentReaderTest, ACustomAliveSetIsCombinedWithTheStoredOne) {
  const SegmentMeta meta = fixture_.write_segment(kDocs, SegmentOptions{.deleted = {1}});
  // The custom set leaves 0, 2 and 4 alive and the stored deletes leave 0, 2, 3 and 4. A document
  // must be alive in both, which gives three documents, whereas the meta alone would count 5 - 1 =
  // 4.
  BitSet custom_bits = BitSet::new_all_set(5);
  custom_bits.remove(3);
  custom_bits.remove(1);
  std::vector<uint8_t> bytes;
  custom_bits.serialize_into(bytes);
  auto custom = AliveBitSet::open(OwnedBytes::from_vec(bytes));
  ASSERT_TRUE(custom);

  auto both = open(meta, *custom);
  ASSERT_TRUE(both) << both.error().debug();
  EXPECT_EQ(both->num_docs(), 3u);
  EXPECT_EQ(alive_ids(*both), (std::vector<uint32_t>{0, 2, 4}));

  // With no stored deletes the custom set decides alone, and the document count follows it
  // although the meta records no deletes.
  const SegmentMeta clean = fixture_.write_segment(kDocs);
  auto custom_only = open(clean, *custom);
  ASSERT_TRUE(custom_only);
  EXPECT_EQ(alive_ids(*custom_only), (std::vector<uint32_t>{0, 2, 4}));
  EXPECT_EQ(custom_only->num_docs(), 3u);
}

TEST_F(SegmentReaderTest, MissingComponentFiles) {
  struct Case {
    SegmentComponent component;
    bool with_deletes;
  };
  // Positions are left out because a segment opens without that file, as the next test shows. The
  // delete file is read only when the meta counts deletes, so its case needs a deleted document.
  const Case cases[] = {
      {SegmentComponent::Terms, false},      {SegmentComponent::Store, false},
      {SegmentComponent::Postings, false},   {SegmentComponent::FastFields, false},
      {SegmentComponent::FieldNorms, false}, {SegmentComponent::Delete, true},
  };
  for (const Case& c : cases) {
    const SegmentMeta meta =
        fixture_.write_segment(kDocs, c.with_deletes ? SegmentOptions{.deleted = {0}} : SegmentOptions{});
    const Path missing = fixture_.dir() / meta.relative_path(c.component);
    // The removal returns false when there was no such file, so this also proves that the writer
    // had produced it under this name.
    ASSERT_TRUE(std::filesystem::remove(missing));
    auto reader = open(meta);
    ASSERT_FALSE(reader) << missing;
    ASSERT_EQ(reader.error().kind(), ErrorKind::OpenReadError) << reader.error().debug();
    EXPECT_EQ(reader.error().open_read_error(), OpenReadError(OpenReadError::FileDoesNotExist{missing}));
  }
}

TEST_F(SegmentReaderTest, AMissingPositionsFileFailsOnlyWhenAFieldIsOpened) {
  SegmentOptions options;
  options.drop_positions_file = true;
  const SegmentMeta meta = fixture_.write_segment(kDocs, options);
  auto reader = open(meta);
  ASSERT_TRUE(reader) << reader.error().debug();
  // The two values are the title and the note, since the tag is not stored. Reading stored
  // documents needs no positions file.
  EXPECT_EQ(reader->get_store_reader().value().get(0).value().field_values().size(), 2u);
  // The tag is indexed without positions and still fails, so the missing file affects every
  // indexed field, not just those that record positions.
  const std::pair<Field, std::string> fields[] = {{fixture_.title(), "title"}, {fixture_.tag(), "tag"}};
  for (const auto& [field, name] : fields) {
    auto inverted = reader->inverted_index(field);
    ASSERT_FALSE(inverted) << name;
    EXPECT_EQ(inverted.error(),
              EngineError(DataCorruption::comment_only(
                  "Failed to open field " + name +
                  "'s positions in the composite file. Has the schema been modified?")));
  }
}

TEST_F(SegmentReaderTest, AFileOfAnotherIndexFormatIsRefusedWhenTheSegmentIsOpened) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  // The index is opened again from its folder below and finds the segment through the saved metas,
  // so the segment has to be committed first.
  fixture_.commit({meta});
  const std::string footer =
      R"({"version":{"major":0,"minor":15,"patch":0,"index_format_version":3},"crc":0})";
  std::string file = "body" + footer;
  // After the body and the JSON text come two 32-bit words, the length of that text and then 1337,
  // each with its lowest byte first. For 1337, which is 0x539, the bytes are 39 05 00 00.
  for (uint32_t word : {static_cast<uint32_t>(footer.size()), 1337u}) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(word >> (8 * i) & 0xff);
  }
  const Path terms = fixture_.dir() / meta.relative_path(SegmentComponent::Terms);
  std::filesystem::remove(terms);
  quelto::testing::write_file(terms, file);

  // Opening the index reads no segment file.
  auto index = Index::open_in_dir(fixture_.dir().path());
  ASSERT_TRUE(index) << index.error().debug();
  // Only one segment was committed, so the first searchable meta is the one whose terms file was
  // replaced.
  auto reader = SegmentReader::open(Segment(*index, index->searchable_segment_metas().value().at(0)));
  ASSERT_FALSE(reader);
  ASSERT_EQ(reader.error().kind(), ErrorKind::IncompatibleIndex) << reader.error().debug();
  EXPECT_EQ(reader.error().incompatibility().text(),
            "Library version: 4, index version: 3. Change korvane to a version compatible with index format 3 "
            "(e.g. 0.15.x) and rebuild your project.");
}

TEST_F(SegmentReaderTest, ADamagedDeleteFileIsDataCorruption) {
  const SegmentMeta meta = fixture_.write_segment(kDocs, SegmentOptions{.deleted = {0}});
  const Path del = fixture_.dir() / meta.relative_path(SegmentComponent::Delete);
  // A delete file written for a segment of another size.
  ASSERT_TRUE(std::filesystem::remove(del));
  auto writer = Segment(fixture_.index(), meta).open_write(SegmentComponent::Delete);
  ASSERT_TRUE(writer);
  // The set covers 70 documents while the meta says 5. It goes through the segment's own writer
  // and is finished normally, so the disagreement in size is what this test adds.
  ASSERT_TRUE(BitSet::new_all_set(70).serialize(*writer));
  ASSERT_TRUE(writer->finish());
  auto reader = open(meta);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().kind(), ErrorKind::DataCorruption) << reader.error().debug();
}

TEST_F(SegmentReaderTest, InvertedIndexesAreBuiltOnceAndShared) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  const SegmentReader reader = open(meta).value();
  // The copy is taken before any field is requested, so the two can return the same reader only if
  // they share the place where readers are kept.
  const SegmentReader copy = reader;
  auto first = reader.inverted_index(fixture_.title());
  ASSERT_TRUE(first) << first.error().debug();
  auto second = copy.inverted_index(fixture_.title());
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());  // one reader, shared by copies
  EXPECT_EQ((*first)->record_option(), IndexRecordOption::Position);
  // Tokens are counted with repeats, so "apple apple tart" adds three here but only two distinct
  // terms, one of them already known from the first row.
  EXPECT_EQ((*first)->total_num_tokens(), 11u);
  EXPECT_EQ((*first)->terms().num_terms(), 7u);
}

TEST_F(SegmentReaderTest, ConcurrentFirstRequestsAllGetAWorkingReader) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  const SegmentReader reader = open(meta).value();
  constexpr int kThreads = 4;
  // Holds each thread until all four have arrived, so that their first requests overlap instead of
  // running one after another.
  std::latch start(kThreads);
  // Sized in advance, so each thread writes only its own slot and no lock is needed. The slots are
  // read only after every thread has been joined.
  std::vector<std::shared_ptr<const InvertedIndexReader>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto inverted = reader.inverted_index(fixture_.title());
      // A failed request leaves the slot null, and the main thread reports it after the join.
      if (inverted) got[i] = *inverted;
    });
  }
  for (auto& thread : threads) thread.join();
  const auto kept = reader.inverted_index(fixture_.title()).value();
  bool kept_is_one_of_them = false;
  for (const auto& inverted : got) {
    ASSERT_NE(inverted, nullptr);
    EXPECT_EQ(inverted->doc_freq(Term::from_field_text(fixture_.title(), "apple")).value(), 3u);
    // Threads may have built separate readers, so the results need not all be equal. The reader
    // that was kept must be one of those handed out, and the vector keeps them all alive, so equal
    // pointers mean the same object.
    kept_is_one_of_them |= inverted == kept;
  }
  EXPECT_TRUE(kept_is_one_of_them);
  EXPECT_EQ(reader.inverted_index(fixture_.title()).value(), kept);
}

TEST_F(SegmentReaderTest, AFieldThatIsNotIndexedGetsAFreshEmptyReaderAndAWarning) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  const SegmentReader reader = open(meta).value();
  // Capturing starts after the segment is open, so the lines compared below come from the field
  // requests alone.
  LogCapture log;
  std::vector<const InvertedIndexReader*> seen;
  // The note is requested twice to show that the warning is given on each request, not just the
  // first.
  for (Field field : {fixture_.note(), fixture_.note(), fixture_.size()}) {
    auto inverted = reader.inverted_index(field);
    ASSERT_TRUE(inverted);
    EXPECT_EQ((*inverted)->record_option(), IndexRecordOption::Basic);
    EXPECT_EQ((*inverted)->total_num_tokens(), 0u);
    EXPECT_EQ((*inverted)->terms().num_terms(), 0u);
    EXPECT_EQ((*inverted)->read_postings(Term::from_field_text(field, "first"), IndexRecordOption::Basic).value(),
              std::nullopt);
    seen.push_back(inverted->get());
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN korvane::core::segment_reader Field note does not seem indexed.",
                             "WARN korvane::core::segment_reader Field note does not seem indexed.",
                             "WARN korvane::core::segment_reader Field size does not seem indexed.",
                         }));
}

TEST_F(SegmentReaderTest, AnIndexedFieldWithoutPostingsHereGetsAnEmptyReaderSilently) {
  // No document has a tag, so the segment holds no postings for the field.
  const SegmentMeta meta = fixture_.write_segment({{"solo", "", "x"}, {"duo", "", "y"}});
  const SegmentReader reader = open(meta).value();
  LogCapture log;
  auto first = reader.inverted_index(fixture_.tag());
  auto second = reader.inverted_index(fixture_.tag());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Both results are still held at this point, so different addresses prove two separate objects.
  EXPECT_NE(first->get(), second->get());  // not kept
  EXPECT_EQ((*first)->record_option(), IndexRecordOption::Basic);
  EXPECT_EQ((*first)->terms().num_terms(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SegmentReaderTest, PostingsTermsAndNormsReadBack) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  const SegmentReader reader = open(meta).value();
  const auto title = reader.inverted_index(fixture_.title()).value();

  auto apple = title->read_postings(Term::from_field_text(fixture_.title(), "apple"), IndexRecordOption::Position);
  ASSERT_TRUE(apple) << apple.error().debug();
  ASSERT_TRUE(apple->has_value());
  EXPECT_EQ((*apple)->doc_freq(), 3u);
  // Positions count words from zero: "apple" is the second word in documents 0 and 1, and the
  // first and second in document 2, which gives a frequency of 2 there.
  EXPECT_EQ(all_postings(**apple), (std::vector<Posting>{{0, 1, {1}}, {1, 1, {1}}, {2, 2, {0, 1}}}));

  auto red = title->get_term_info(Term::from_field_text(fixture_.title(), "red"));
  ASSERT_TRUE(red);
  ASSERT_TRUE(red->has_value());
  EXPECT_EQ((*red)->doc_freq, 2u);
  // Reads by a term info looked up earlier, without a second lookup. Only frequencies are
  // requested, so the positions come back empty even though the field records them.
  auto red_postings = title->read_postings_from_terminfo(**red, IndexRecordOption::Freq);
  ASSERT_TRUE(red_postings);
  EXPECT_EQ(all_postings(*red_postings), (std::vector<Posting>{{0, 1, {}}, {4, 1, {}}}));

  // A term that does not occur is a successful result with no postings, and its document count is
  // 0. Neither call reports an error.
  EXPECT_EQ(title->read_postings(Term::from_field_text(fixture_.title(), "absent"), IndexRecordOption::Basic).value(),
            std::nullopt);
  EXPECT_EQ(title->doc_freq(Term::from_field_text(fixture_.title(), "absent")).value(), 0u);

  auto norms = reader.get_fieldnorms_reader(fixture_.title());
  ASSERT_TRUE(norms) << norms.error().debug();
  // A norm here is the number of words in the title, in document order.
  const uint32_t expected_norms[] = {3, 2, 3, 1, 2};
  for (uint32_t doc = 0; doc < 5; ++doc) EXPECT_EQ(norms->fieldnorm(doc), expected_norms[doc]) << doc;

  // The tag is indexed without norms, and asking for them is a schema error, not an empty reader.
  auto tag_norms = reader.get_fieldnorms_reader(fixture_.tag());
  ASSERT_FALSE(tag_norms);
  EXPECT_EQ(tag_norms.error().kind(), ErrorKind::SchemaError);
}

TEST_F(SegmentReaderTest, StoredDocumentsReadBack) {
  const SegmentMeta meta = fixture_.write_segment(kDocs);
  const SegmentReader reader = open(meta).value();
  auto store = reader.get_store_reader();
  ASSERT_TRUE(store);
  for (uint32_t doc = 0; doc < kDocs.size(); ++doc) {
    // The tag is indexed but not stored, so it cannot come back. The values are added in the order
    // the fixture wrote them.
    Document expected;
    expected.add(fixture_.title(), Value::str(kDocs[doc].title));
    expected.add(fixture_.note(), Value::str(kDocs[doc].note));
    EXPECT_EQ(store->get(doc).value(), expected) << doc;
  }
}

// Changes one byte of the file in place (the file keeps its inode, as when
// a disk returns other bytes than were written).
void change_file_byte(const std::filesystem::path& file, uint64_t offset) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  uint8_t byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  // An exclusive or with a nonzero value changes the byte whatever it held, so the damage can
  // never leave the file as it was.
  byte ^= 0x5A;
  ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  ::close(fd);
}

// The length of the file's body, before its footer.
uint64_t footed_body_length(const std::filesystem::path& file) {
  const uint64_t size = std::filesystem::file_size(file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // The stored length is read straight into the integer, which gives the right value on a
  // little-endian machine.
  uint32_t json_length = 0;
  EXPECT_EQ(::pread(fd, &json_length, 4, static_cast<off_t>(size - 8)), 4);
  ::close(fd);
  return size - 8 - json_length;
}

class StreamedChecksumsTest : public ::testing::Test {
 protected:
  // The default buffer of 7 bytes is far smaller than a footer, so the check has to carry its
  // state across many reads.
  Result<void> streamed(const SegmentMeta& meta, size_t buffer_bytes = 7) {
    std::vector<uint8_t> buffer(buffer_bytes);
    return verify_checksums_streamed(Segment(fixture_.index(), meta), fixture_.dir().path(), buffer);
  }
  std::filesystem::path file_of(const SegmentMeta& meta, SegmentComponent component) const {
    return fixture_.dir() / meta.relative_path(component);
  }

  IndexFixture fixture_;
};

// Read in pieces of a few bytes, a sound segment passes; one byte changed
// anywhere in any of its files is found, with the verdict the check
// through the directory's maps gives.
TEST_F(StreamedChecksumsTest, FindsAChangedByteInEveryKindOfFile) {
  const SegmentComponent kinds[] = {SegmentComponent::Postings,   SegmentComponent::Positions,
                                    SegmentComponent::FastFields, SegmentComponent::FieldNorms,
                                    SegmentComponent::Terms,      SegmentComponent::Store,
                                    SegmentComponent::Delete};
  for (const SegmentComponent kind : kinds) {
    // The first, middle and last byte of the body are tried in turn.
    for (const double at : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(at));
      // A new segment is written for each round, so damage from an earlier one cannot be what is
      // found. One deleted document makes sure that a delete file exists to be damaged.
      const SegmentMeta meta = fixture_.write_segment(kDocs, SegmentOptions{.deleted = {1}});
      ASSERT_TRUE(streamed(meta)) << streamed(meta).error().debug();
      // The same segment must also pass with a buffer of 2^20 bytes, so the verdict does not
      // depend on the size of the pieces.
      ASSERT_TRUE(streamed(meta, 1 << 20));
      const std::filesystem::path file = file_of(meta, kind);
      const uint64_t body = footed_body_length(file);
      ASSERT_GT(body, 0u);
      // At 1.0 the offset equals the body length, one past its last byte, so it is limited to body
      // - 1. A body of 32 bytes gives offsets 0, 16 and 31.
      change_file_byte(file, std::min<uint64_t>(static_cast<uint64_t>(at * static_cast<double>(body)), body - 1));

      const Result<void> found = streamed(meta);
      ASSERT_FALSE(found);
      ASSERT_EQ(found.error().kind(), ErrorKind::DataCorruption) << found.error().debug();
      // The error names the file relative to the index folder, not by its full path.
      EXPECT_EQ(found.error().data_corruption().filepath, Path(meta.relative_path(kind)));
      const Result<void> mapped = Segment(fixture_.index(), meta).verify_checksums();
      ASSERT_FALSE(mapped);
      EXPECT_EQ(found.error(), mapped.error());
    }
  }
}

// Damage outside the body, and files that are not there, give the same
// verdicts as the mapped check.
TEST_F(StreamedChecksumsTest, FootersAndMissingFilesAreJudgedAsTheMappedCheckJudgesThem) {
  struct Case {
    const char* what;
    SegmentComponent kind;
    std::function<void(const std::filesystem::path&)> damage;
  };
  // The footer case changes the fourth byte of the JSON text, and the next one the last byte of
  // the file. Cutting to 5 bytes leaves less than the 8 that end a whole file, so no footer length
  // can be read.
  const Case cases[] = {
      {"footer text", SegmentComponent::Terms,
       [](const std::filesystem::path& file) { change_file_byte(file, footed_body_length(file) + 3); }},
      {"magic number", SegmentComponent::Store,
       [](const std::filesystem::path& file) { change_file_byte(file, std::filesystem::file_size(file) - 1); }},
      {"cut short", SegmentComponent::Postings,
       [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 5); }},
      {"gone", SegmentComponent::FastFields, [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SegmentMeta meta = fixture_.write_segment(kDocs);
    c.damage(file_of(meta, c.kind));
    const Result<void> found = streamed(meta);
    ASSERT_FALSE(found);
    // The mapped check runs on the same damaged file and serves as the expected value, so the
    // cases need not spell out which error each kind of damage gives.
    const Result<void> mapped = Segment(fixture_.index(), meta).verify_checksums();
    ASSERT_FALSE(mapped);
    EXPECT_EQ(found.error(), mapped.error());
  }
}

// Segments without positions have no positions file, and a segment without
// deletes no delete file: neither is missing.
TEST_F(StreamedChecksumsTest, FilesASegmentNeedNotHaveAreNotAskedFor) {
  SegmentOptions options;
  // With the positions file removed and no deletes recorded, both optional files are absent. Of
  // the seven kinds damaged above, five remain to be checked.
  options.drop_positions_file = true;
  const SegmentMeta meta = fixture_.write_segment(kDocs, options);
  const Result<void> found = streamed(meta);
  EXPECT_TRUE(found) << found.error().debug();
  const auto files = Segment(fixture_.index(), meta).checksummed_files();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 5u);  // postings, fast fields, norms, terms, store
}

}  // namespace
}  // namespace korvane
