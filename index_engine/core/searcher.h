// `Searcher`: one generation's fixed view of the index: the segment readers
// a reload opened (a reader's position is its segment ordinal), a document
// store reader for each, the index (for its executor) and the schema. A
// search compiles the query into one weight, runs the collector over every
// segment through the executor and merges the per-segment results; stored
// documents of the hits are fetched by `DocAddress`. Read-only: searchers of
// one generation share their segment readers and so their inverted-index
// caches.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "index_engine/collector/collector.h"
#include "index_engine/common/census.h"
#include "index_engine/common/error.h"
#include "index_engine/core/doc_address.h"
#include "index_engine/core/executor.h"
#include "index_engine/core/index.h"
#include "index_engine/core/searcher_generation.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/query/query.h"
#include "index_engine/query/weight.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/schema.h"
#include "index_engine/schema/term.h"
#include "index_engine/store/store_reader.h"

namespace korvane {

class Searcher {
 public:
  // Opens a store reader per segment reader; the first failure is returned.
  static IoResult<Searcher> create(Schema schema, Index index, std::vector<SegmentReader> segment_readers,
                                   Tracked<SearcherGeneration> generation);

  // The stored document at `address`. The ordinal must be one of this
  // searcher's; anything else stops the process.
  Result<Document> doc(DocAddress address) const;

  const SegmentReader& segment_reader(uint32_t segment_ord) const;
  const std::vector<SegmentReader>& segment_readers() const { return segment_readers_; }

  // Documents holding the term over all segments, deleted ones included.
  Result<uint64_t> doc_freq(const Term& term) const;

  const Schema& schema() const { return schema_; }
  const Index& index() const { return index_; }
  const Tracked<SearcherGeneration>& generation() const { return generation_; }

  template <class SegmentFruit, class Fruit>
  Result<Fruit> search(const Query& query, const Collector<SegmentFruit, Fruit>& collector) const {
    return search_with_executor(query, collector, index_.executor());
  }

  // Errors of the weight, of any segment and of merging are returned as
  // they are; nothing partial is returned.
  template <class SegmentFruit, class Fruit>
  Result<Fruit> search_with_executor(const Query& query, const Collector<SegmentFruit, Fruit>& collector,
                                     const Executor& executor) const {
    auto weight = query.weight(*this, collector.requires_scoring());
    if (!weight) return std::unexpected(std::move(weight.error()));
    const Weight& compiled = **weight;
    std::vector<uint32_t> ordinals(segment_readers_.size());
    for (uint32_t ord = 0; ord < ordinals.size(); ++ord) ordinals[ord] = ord;
    const std::unique_ptr<SearchShare> share = collector.start_search();
    auto fruits = executor.map(
        [&](uint32_t ord) { return collector.collect_segment_shared(compiled, ord, segment_readers_[ord], share.get()); },
        std::move(ordinals));
    if (!fruits) return std::unexpected(std::move(fruits.error()));
    return collector.merge_fruits(std::move(*fruits));
  }

 private:
  Searcher(Schema schema, Index index, std::vector<SegmentReader> segment_readers,
           std::vector<StoreReader> store_readers, Tracked<SearcherGeneration> generation)
      : segment_readers_(std::move(segment_readers)),
        store_readers_(std::move(store_readers)),
        index_(std::move(index)),
        schema_(std::move(schema)),
        generation_(std::move(generation)) {}

  std::vector<SegmentReader> segment_readers_;
  std::vector<StoreReader> store_readers_;
  Index index_;
  Schema schema_;
  Tracked<SearcherGeneration> generation_;
};

}  // namespace korvane
