// `SegmentWriter`: turns a stream of documents into one new segment. Until
// `finalize` everything lives in memory — the postings in the term table and
// its arena, the field norms, the fast-field columns and the document store's
// current block; `finalize` writes every file of the segment (field norms,
// postings, fast fields, the store sorted when the index has a sort field)
// and hands back each document's operation stamp in the segment's final
// document order.
//
// Documents get dense ids from 0 in arrival order. A document is checked
// whole against the schema before any of it is indexed, so a refused
// document leaves no trace and the writer goes on. A document that overflows
// the memory arenas is refused too: it keeps its id, with what of it was
// indexed, for its owner to finalize the segment with it deleted. Any other
// failure leaves the writer unusable: its owner drops it with the documents
// it held.
//
// Owned by one indexing thread from creation to `finalize`.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment.h"
#include "index_engine/fastfield/fast_fields_writer.h"
#include "index_engine/fieldnorm/fieldnorms_writer.h"
#include "index_engine/indexer/add_operation.h"
#include "index_engine/indexer/segment_serializer.h"
#include "index_engine/postings/per_field_postings_writer.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/schema/schema.h"
#include "index_engine/schema/term.h"
#include "index_engine/tokenizer/text_analyzer.h"

namespace korvane {

class DocIdMapping;

// The bucket count of the term table for a per-thread memory budget: the
// largest 2^k, k from 10 to 19, whose 16-byte buckets take less than a third
// of the budget. Below 49155 bytes not even 1024 buckets fit:
// `InvalidArgument` "per thread memory budget (=<budget>) is too small. Raise
// the memory budget or lower the number of threads."
Result<size_t> initial_table_size(uint64_t per_thread_memory_budget);

class SegmentWriter {
 public:
  // Sizes the term table (a budget too small fails before any file is
  // opened), then creates the segment's files.
  static Result<SegmentWriter> for_segment(uint64_t memory_budget, Segment segment);

  SegmentWriter(SegmentWriter&&) noexcept;
  SegmentWriter& operator=(SegmentWriter&&) = delete;
  ~SegmentWriter();

  // A value of the wrong kind for its field is a `SchemaError` and adds
  // nothing; a store write failure is an `IoError`. A document whose terms
  // and postings overflow the memory arenas (each holds at most twice the
  // budget) is an `InvalidArgument` naming its opstamp: it takes the next
  // id, half indexed and stored empty, and the writer is full. The document
  // is left as it was, so that its storage can serve again.
  Result<void> add_document(const AddOperation& operation);
  // A document overflowed the arenas: nothing more fits, and the segment
  // is to be finalized with that document deleted.
  bool is_full() const { return full_; }

  // The bytes held, counted by reserved capacity so that the figure never
  // falls while documents are added; cheap enough to ask after every batch.
  uint64_t mem_usage() const;
  // The most the writer will hold until its segment is written: `mem_usage`,
  // the lists that figure leaves out (each document's stamp, the term
  // table's list of its occupied buckets), and the larger of what comes on
  // top at once. That is the term table doubled, once it is within a few
  // thousand terms of doubling (doubling adds the whole table's size, and
  // holds both tables while it copies), or the list of every term that
  // `finalize` makes beside the table to sort them, up to two thirds of the
  // table's size again. Flushing a segment before this reaches its budget
  // keeps writers that finalize at the same time within theirs.
  uint64_t peak_mem_usage() const;

  // The number of documents added, which is the id of the next one.
  uint32_t max_doc() const { return max_doc_; }

  // Writes the segment; the stamps of its documents in their final order.
  Result<std::vector<Opstamp>> finalize() &&;

 private:
  struct State;
  explicit SegmentWriter(std::unique_ptr<State> state);

  void index_field(uint32_t doc, Field field, std::span<const FieldValue* const> values);
  void index_text_values(uint32_t doc, Field field, std::span<const FieldValue* const> values);
  void index_facets(uint32_t doc, Field field, std::span<const FieldValue* const> values);
  void index_single_terms(uint32_t doc, Field field, std::span<const FieldValue* const> values);
  Result<void> resort_doc_store(const DocIdMapping& mapping);

  std::unique_ptr<State> state_;
  uint32_t max_doc_ = 0;
  bool full_ = false;
};

}  // namespace korvane
