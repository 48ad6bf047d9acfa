/*
 * Fills the new segment's document store from the readers' old stores, in the order the mapping
 * gives. A trivial mapping goes reader by reader, and each old store is either stacked or has its
 * live documents stored again. Any other mapping opens one raw iterator per reader and lets the
 * mapping decide which of them advances next. The first error ends the merge, and nothing already
 * stored is undone here.
 */
#include "index_engine/indexer/merger_store.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "index_engine/store/store_reader.h"

namespace korvane {
namespace {

constexpr std::string_view kMergerStoreLog = "korvane::indexer::merger";
// Below this many blocks a store is cheaper to re-store than to stack.
constexpr size_t kMinBlocksToStack = 6;

// Counting stops one past the threshold, so a large store's skip index is
// never walked whole.
size_t count_blocks_up_to(const StoreReader& store, size_t limit) {
  // With the caller's limit of 7, a store of 1000 blocks stops counting at 7 and one of 4 blocks
  // runs out at 4.
  LayerCursor checkpoints = store.block_checkpoints();
  size_t count = 0;
  while (count < limit && checkpoints.next()) ++count;
  return count;
}

// The iterator only moves forward, so `doc` serves the error message and does not seek. The
// mapping must therefore name each reader's live documents in the order the iterator yields them,
// or bytes end up under the wrong new id.
Result<void> store_next(RawDocIter& documents, StoreWriter& store, uint32_t doc) {
  std::optional<Result<OwnedBytes>> next = documents.next();
  if (!next) {
    return std::unexpected(EngineError(DataCorruption::comment_only(
        "unexpected missing document in docstore on merge, doc id " + std::to_string(doc))));
  }
  if (!*next) return std::unexpected(std::move(next->error()));
  if (auto stored = store.store_bytes(next->value().as_slice()); !stored) {
    return std::unexpected(EngineError(std::move(stored.error())));
  }
  return {};
}

Result<void> restore_all(const StoreReader& old_store, const SegmentReader& reader, StoreWriter& store) {
  RawDocIter documents = old_store.iter_raw(alive_of(reader));
  while (std::optional<Result<OwnedBytes>> next = documents.next()) {
    if (!*next) return std::unexpected(std::move(next->error()));
    if (auto stored = store.store_bytes(next->value().as_slice()); !stored) {
      return std::unexpected(EngineError(std::move(stored.error())));
    }
  }
  return {};
}

Result<void> stack_or_restore(std::span<const SegmentReader> readers, Compressor compressor, StoreWriter& store) {
  for (const SegmentReader& reader : readers) {
    auto old_store = reader.get_store_reader();
    if (!old_store) return std::unexpected(EngineError(std::move(old_store.error())));
    // Stacking takes whole blocks, so deleted documents or a different compressor rule it out. The
    // block count is tested last because it walks checkpoints, and it is skipped when an earlier
    // test fails.
    const bool stackable = reader.max_doc() == reader.num_docs() && old_store->compressor() == compressor &&
                           count_blocks_up_to(*old_store, kMinBlocksToStack + 1) >= kMinBlocksToStack;
    auto done = stackable ? store.stack(*old_store) : restore_all(*old_store, reader, store);
    if (!done) return done;
  }
  return {};
}

}  // namespace

Result<void> merge_stored_documents(std::span<const SegmentReader> readers, Compressor compressor, StoreWriter& store,
                                    const MergeDocIdMapping& mapping) {
  quelto::log::debug(kMergerStoreLog, "write-storable-field");
  if (mapping.trivial) {
    quelto::log::debug(kMergerStoreLog, "trivial-doc-id-mapping");
    return stack_or_restore(readers, compressor, store);
  }
  quelto::log::debug(kMergerStoreLog, "non-trivial-doc-id-mapping");
  std::vector<RawDocIter> documents;
  documents.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto old_store = reader.get_store_reader();
    if (!old_store) return std::unexpected(EngineError(std::move(old_store.error())));
    documents.push_back(old_store->iter_raw(alive_of(reader)));
  }
  // Each iterator keeps its place between turns: for segment ordinals 1, 0, 1 this stores the
  // first document of reader 1, the first of reader 0, then the second of reader 1.
  for (const OldDocAddress& old : mapping.new_to_old) {
    if (auto stored = store_next(documents[old.segment_ord], store, old.doc); !stored) return stored;
  }
  return {};
}

}  // namespace korvane
