/*
 * Opens one document store per segment and keeps the stores in step with the segment readers, so
 * that one ordinal picks both. Term counts are summed over the segments, and the first error ends
 * the call without a partial total.
 */
#include "index_engine/core/searcher.h"

#include <fmt/format.h>

#include "index_engine/common/fatal.h"

namespace korvane {

IoResult<Searcher> Searcher::create(Schema schema, Index index, std::vector<SegmentReader> segment_readers,
                                    Tracked<SearcherGeneration> generation) {
  std::vector<StoreReader> store_readers;
  store_readers.reserve(segment_readers.size());
  for (const SegmentReader& reader : segment_readers) {
    auto store = reader.get_store_reader();
    if (!store) return std::unexpected(std::move(store.error()));
    store_readers.push_back(std::move(*store));
  }
  return Searcher(std::move(schema), std::move(index), std::move(segment_readers), std::move(store_readers),
                  std::move(generation));
}

const SegmentReader& Searcher::segment_reader(uint32_t segment_ord) const {
  check(segment_ord < segment_readers_.size(),
        fmt::format("segment ordinal {} is not below the searcher's {} segments", segment_ord,
                    segment_readers_.size()));
  return segment_readers_[segment_ord];
}

Result<Document> Searcher::doc(DocAddress address) const {
  // Called only for its bound check, which stops the process on a bad ordinal: both vectors have
  // the same length, so the unchecked index below is then in range.
  segment_reader(address.segment_ord);
  return store_readers_[address.segment_ord].get(address.doc_id);
}

Result<uint64_t> Searcher::doc_freq(const Term& term) const {
  const Field field = term.field();
  // Segments count in 32 bits, so the sum is kept in 64: frequencies of 3 and 5 give 8.
  uint64_t total = 0;
  for (const SegmentReader& reader : segment_readers_) {
    auto inverted_index = reader.inverted_index(field);
    if (!inverted_index) return std::unexpected(std::move(inverted_index.error()));
    auto doc_freq = (*inverted_index)->doc_freq(term);
    if (!doc_freq) return std::unexpected(std::move(doc_freq.error()));
    total += *doc_freq;
  }
  return total;
}

}  // namespace korvane
