/*
 * Runs a segment's pending deletes against its postings and records the result if more documents
 * are gone than before. `advance_deletes` starts from the entry's bits or a full set, lets
 * `compute_deleted_bitset` clear the matches, merges the deletes on disk and compares counts. The
 * entry's cursor carries the progress from one call to the next.
 */
#include "index_engine/indexer/apply_deletes.h"

#include "index_engine/common/fatal.h"
#include "index_engine/query/score.h"

namespace korvane {

Result<bool> compute_deleted_bitset(BitSet& alive, const SegmentReader& reader, DeleteCursor& cursor,
                                    DocToOpstampMapping doc_opstamps, Opstamp target_opstamp) {
  bool matched = false;
  while (const DeleteOperation* operation = cursor.get()) {
    if (operation->opstamp > target_opstamp) break;
    Result<std::shared_ptr<const InvertedIndexReader>> inverted = reader.inverted_index(operation->term.field());
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    Result<std::optional<SegmentPostings>> postings =
        (*inverted)->read_postings(operation->term, IndexRecordOption::Basic);
    if (!postings) return std::unexpected(std::move(postings.error()));
    if (postings->has_value()) {
      SegmentPostings& docs = **postings;
      for (DocId doc = docs.doc(); doc != TERMINATED; doc = docs.advance()) {
        check(!doc_opstamps || doc < doc_opstamps->size(), "A document without an opstamp in a fresh segment");
        // The comparison is strict: a delete stamped 7 removes a matching document stamped 4 and
        // spares one stamped 9.
        if (!doc_opstamps || (*doc_opstamps)[doc] < operation->opstamp) {
          alive.remove(doc);
          matched = true;
        }
      }
    }
    // Reached only once the operation is fully applied, so an error leaves the cursor on the
    // operation that failed.
    cursor.advance();
  }
  return matched;
}

Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target_opstamp) {
  if (entry.meta.delete_opstamp() == target_opstamp) return {};
  // Bits already held by the entry must still be merged and counted, so only an entry with neither
  // bits nor a waiting delete can skip opening the segment.
  if (!entry.alive_bitset && entry.delete_cursor.get() == nullptr) return {};

  Result<SegmentReader> reader = SegmentReader::open(segment);
  if (!reader) return std::unexpected(std::move(reader.error()));
  const uint32_t max_doc = reader->max_doc();
  BitSet alive = entry.alive_bitset ? *entry.alive_bitset : BitSet::new_all_set(max_doc);
  const uint32_t deleted_before = segment.meta().num_deleted_docs();

  Result<bool> matched = compute_deleted_bitset(alive, *reader, entry.delete_cursor, std::nullopt, target_opstamp);
  if (!matched) return std::unexpected(std::move(matched.error()));
  if (const std::optional<AliveBitSet>& on_disk = reader->alive_bitset()) {
    // A document stays alive only if both sets say so. This must precede the count, or deletes
    // known only on disk would be missed when starting from a full set.
    alive.and_in_place(on_disk->bitset().data().as_slice());
  }
  const auto deleted = static_cast<uint32_t>(max_doc - alive.len());

  // With 100 documents and 93 alive, 7 are deleted: a previous count of 7 writes nothing, one of 5
  // writes a new file.
  if (deleted <= deleted_before) {
    entry.meta = segment.meta();
    return {};
  }
  const Segment updated = segment.with_delete_meta(deleted, target_opstamp);
  auto writer = updated.open_write(SegmentComponent::Delete);
  if (!writer) return std::unexpected(EngineError(std::move(writer.error())));
  if (IoResult<void> written = write_alive_bitset(alive, *writer); !written) {
    return std::unexpected(EngineError(std::move(written.error())));
  }
  if (IoResult<void> finished = writer->finish(); !finished) {
    return std::unexpected(EngineError(std::move(finished.error())));
  }
  // Assigned last, so the entry takes the new meta only after the delete file was written and
  // finished.
  entry.meta = updated.meta();
  return {};
}

IoResult<void> write_alive_bitset(const BitSet& alive, Writer& writer) { return alive.serialize(writer); }

}  // namespace korvane
