// `SegmentReader`: read access to one segment: per-field inverted indexes,
// field norms, fast fields, stored documents and the set of live
// documents. Opening reads only the composite files' tables and the alive
// bit set; everything else is read on demand through shared file slices.
// Copies are cheap and share everything, including the cache of inverted
// indexes and the document store reader (opened on first request, with its
// cache of decompressed blocks), which are the only things that change after
// opening. A reader kept across reloads keeps both warm.
// Used from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "index_engine/common/error.h"
#include "index_engine/core/inverted_index_reader.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_id.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fastfield/alive_bitset.h"
#include "index_engine/fastfield/fast_field_readers.h"
#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"
#include "index_engine/store/store_reader.h"

namespace korvane {

// The live documents of a segment in increasing order.
class DocIdsAlive {
 public:
  std::optional<uint32_t> next();

 private:
  friend class SegmentReader;
  DocIdsAlive(std::optional<AliveBitSet> alive, uint32_t max_doc);

  std::optional<AliveBitSet> alive_;  // keeps the bits the iterator reads alive
  std::optional<BitSetViewIter> bits_;
  uint32_t next_doc_ = 0;
  uint32_t max_doc_ = 0;
};

class SegmentReader {
 public:
  // `custom_alive` (same segment) is combined with the segment's stored
  // deletes: a document is alive only when both say so.
  static Result<SegmentReader> open(const Segment& segment, std::optional<AliveBitSet> custom_alive = std::nullopt);

  // The field's inverted index, built on first request and then shared.
  // A field the schema does not index, or one this segment holds no
  // postings for, gets an empty reader that is not kept.
  Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const;

  DocIdsAlive doc_ids_alive() const { return DocIdsAlive(alive_bitset_, max_doc_); }
  // Copies of one reader, sharing its skip index and block cache.
  IoResult<StoreReader> get_store_reader() const;
  // `SchemaError` when the segment keeps no norms for the field.
  Result<FieldNormReader> get_fieldnorms_reader(Field field) const;

  const FastFieldReaders& fast_fields() const { return *fast_fields_; }
  const FieldNormReaders& fieldnorms_readers() const { return fieldnorm_readers_; }
  const std::optional<AliveBitSet>& alive_bitset() const { return alive_bitset_; }
  uint32_t max_doc() const { return max_doc_; }
  uint32_t num_docs() const { return num_docs_; }
  uint32_t num_deleted_docs() const { return max_doc_ - num_docs_; }
  const SegmentId& segment_id() const { return segment_id_; }
  std::optional<Opstamp> delete_opstamp() const { return delete_opstamp_; }
  const Schema& schema() const { return schema_; }

 private:
  struct InvertedIndexCache {
    std::shared_mutex lock;
    std::unordered_map<Field, std::shared_ptr<const InvertedIndexReader>> readers;
  };
  struct StoreCache {
    std::mutex lock;
    std::optional<StoreReader> reader;
  };
  // What opening found, in the order it is opened.
  struct Components {
    CompositeFile termdict;
    FileSlice store;
    CompositeFile postings;
    CompositeFile positions;
    Schema schema;
    std::shared_ptr<const FastFieldReaders> fast_fields;
    FieldNormReaders fieldnorms;
  };

  SegmentReader(Components components, const SegmentMeta& meta, std::optional<AliveBitSet> alive_bitset);

  std::optional<Opstamp> delete_opstamp_;
  std::shared_ptr<InvertedIndexCache> inverted_index_cache_;
  std::shared_ptr<StoreCache> store_cache_;
  CompositeFile termdict_composite_;
  CompositeFile postings_composite_;
  CompositeFile positions_composite_;
  std::shared_ptr<const FastFieldReaders> fast_fields_;
  FieldNormReaders fieldnorm_readers_;
  FileSlice store_file_;
  Schema schema_;
  SegmentId segment_id_;
  std::optional<AliveBitSet> alive_bitset_;
  uint32_t max_doc_ = 0;
  uint32_t num_docs_ = 0;
};

}  // namespace korvane
