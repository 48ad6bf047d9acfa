/*
 * Builds one finished segment for a test: the documents go through a SegmentWriter, which is then
 * finalized, and only after that is a delete file added. The returned Segment carries the metadata
 * (document count, delete count and stamp) that a reader needs. Any failing step becomes a
 * std::runtime_error.
 */
#include "index_engine/tests/support/segment_of_documents.h"

#include <stdexcept>
#include <string>

#include "index_engine/common/bitset.h"
#include "index_engine/indexer/segment_writer.h"

namespace korvane::testing {

namespace {

// Enough for the term table of any test's segment, small enough that
// creating it costs nothing.
constexpr uint64_t kMemoryBudget = 10'000'000;

// Unwraps the value or throws, naming the step in `what`.
template <class T>
T ok(std::expected<T, EngineError> value, const char* what) {
  if (!value) throw std::runtime_error(std::string(what) + ": " + value.error().debug());
  return std::move(*value);
}

}  // namespace

Segment write_segment_of_documents(const Index& index, std::vector<Document> docs,
                                   const std::vector<uint32_t>& deleted, std::optional<Opstamp> delete_opstamp) {
  const Segment segment = index.new_segment();
  auto writer = ok(SegmentWriter::for_segment(kMemoryBudget, segment), "open the segment writer");
  Opstamp opstamp = 0;
  for (Document& document : docs) {
    if (auto added = writer.add_document({++opstamp, std::move(document)}); !added) {
      throw std::runtime_error("add a document: " + added.error().debug());
    }
  }
  // Counts the deleted documents too; moving the elements out left the vector's size unchanged.
  const auto max_doc = static_cast<uint32_t>(docs.size());
  ok(std::move(writer).finalize(), "finalize the segment");
  if (deleted.empty()) return segment.with_max_doc(max_doc);
  // The size of `deleted` becomes the delete count, so its ids must be distinct and below max_doc.
  // With three documents, the default stamp is 4.
  const Segment written = segment.with_max_doc(max_doc).with_delete_meta(static_cast<uint32_t>(deleted.size()),
                                                                         delete_opstamp.value_or(opstamp + 1));
  // The delete file stores the documents still alive, not the deleted ones.
  BitSet alive = BitSet::new_all_set(max_doc);
  for (uint32_t doc : deleted) alive.remove(doc);
  auto file = written.open_write(SegmentComponent::Delete);
  if (!file || !alive.serialize(*file) || !file->finish()) throw std::runtime_error("writing the delete file failed");
  return written;
}

}  // namespace korvane::testing
