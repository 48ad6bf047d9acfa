// A reload keeps the readers of segments whose files and deletes did not
// change, with what they cached, and opens anew only what changed.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "index_engine/indexer/index_writer.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

// Each segment of the searcher by id: its title index (pointer identity shows
// whether the reader was kept) and its live document count.
struct SegmentView {
  std::shared_ptr<const InvertedIndexReader> titles;
  uint32_t num_docs = 0;
};

std::map<std::string, SegmentView> segments_of(const IndexReader& reader, Field title) {
  std::map<std::string, SegmentView> out;
  const LeasedItem searcher = reader.searcher();
  for (const SegmentReader& segment : searcher->segment_readers())
    out[segment.segment_id().uuid_string()] = {segment.inverted_index(title).value(), segment.num_docs()};
  return out;
}

TEST(SegmentReuseTest, UnchangedSegmentsKeepTheirReadersAcrossReloads) {
  testing::IndexFixture fixture;
  const Field title = fixture.title();
  const Field tag = fixture.tag();
  auto writer = writer_with_num_threads(fixture.index(), 1, 20'000'000).value();
  IndexReader reader =
      IndexReaderBuilder(fixture.index()).num_searchers(2).reload_policy(ReloadPolicy::Manual).try_into_reader().value();

  ASSERT_TRUE(writer->add_document(Document({{title, Value::str("alpha")}, {tag, Value::str("one")}})));
  ASSERT_TRUE(writer->add_document(Document({{title, Value::str("gamma")}, {tag, Value::str("three")}})));
  ASSERT_TRUE(writer->commit());
  ASSERT_TRUE(reader.reload());
  const auto first = segments_of(reader, title);
  ASSERT_EQ(first.size(), 1U);
  const std::string& kept_id = first.begin()->first;

  // A new segment beside it: the first segment's reader is taken over.
  ASSERT_TRUE(writer->add_document(Document({{title, Value::str("beta")}, {tag, Value::str("two")}})));
  ASSERT_TRUE(writer->commit());
  ASSERT_TRUE(reader.reload());
  const auto second = segments_of(reader, title);
  ASSERT_EQ(second.size(), 2U);
  EXPECT_EQ(second.at(kept_id).titles, first.at(kept_id).titles);

  // A delete in the first segment: it is opened again and counts it; the
  // other one is kept.
  writer->delete_term(Term::from_field_text(tag, "one"));
  ASSERT_TRUE(writer->commit());
  ASSERT_TRUE(reader.reload());
  const auto third = segments_of(reader, title);
  ASSERT_EQ(third.size(), 2U);
  EXPECT_NE(third.at(kept_id).titles, second.at(kept_id).titles);
  EXPECT_EQ(third.at(kept_id).num_docs, 1U);
  for (const auto& [id, view] : third) {
    if (id == kept_id) continue;
    EXPECT_EQ(view.titles, second.at(id).titles);
    EXPECT_EQ(view.num_docs, 1U);
  }
}

TEST(SegmentReuseTest, StoredDocumentsReadTheSameFromKeptReaders) {
  testing::IndexFixture fixture;
  const Field title = fixture.title();
  auto writer = writer_with_num_threads(fixture.index(), 1, 20'000'000).value();
  IndexReader reader =
      IndexReaderBuilder(fixture.index()).num_searchers(1).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(writer->add_document(Document({{title, Value::str("doc r" + std::to_string(round) + " n" + std::to_string(i))}})));
    ASSERT_TRUE(writer->commit());
    ASSERT_TRUE(reader.reload());
    // Every stored title of every segment, read through the searcher after
    // each reload, whether its segment was opened now or kept.
    const LeasedItem searcher = reader.searcher();
    std::map<std::string, int> titles;
    for (uint32_t ord = 0; ord < searcher->segment_readers().size(); ++ord) {
      for (uint32_t doc = 0; doc < searcher->segment_reader(ord).max_doc(); ++doc) {
        const Document document = searcher->doc(DocAddress{ord, doc}).value();
        ++titles[*document.get_first(title)->as_text()];
      }
    }
    ASSERT_EQ(titles.size(), static_cast<size_t>(50 * (round + 1)));
    for (const auto& [text, count] : titles) EXPECT_EQ(count, 1) << text;
  }
}

}  // namespace
}  // namespace korvane
