/*
 * Decides which old document takes each number of a merged segment, and inverts that choice into
 * per-segment lookup tables. With a sort field set, it opens every reader's sort column and
 * compares neighbouring value ranges: ranges already in order lead to plain stacking, otherwise a
 * binary heap with one cursor per reader interleaves the live documents. Readers, columns and
 * tables share one segment ordinal, so the reader span must keep its order from building a mapping
 * to using it. The heap compares only cursor heads, so its output is sorted only if each segment
 * already is.
 */
#include "index_engine/indexer/merger_doc_order.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korvane {
namespace {

// Fails on a field name the schema lacks, on a column that cannot be opened and on one rejected by
// the check against max_doc, so callers get a column they may read by the segment's doc ids.
Result<CodecColumnReader> open_sort_column(const SegmentReader& reader, const Schema& schema,
                                           const IndexSortByField& sort_by) {
  const std::optional<Field> field = schema.get_field(sort_by.field);
  if (!field) return std::unexpected(EngineError::invalid_argument("field to sort index by not found: " + sort_by.field));
  auto column = reader.fast_fields().typed_reader_with_idx(*field, 0);
  if (!column) return column;
  if (auto covers = check_column_covers(*column, reader.max_doc()); !covers) return std::unexpected(covers.error());
  return column;
}

size_t total_live_docs(std::span<const SegmentReader> readers) {
  size_t total = 0;
  for (const SegmentReader& reader : readers) total += reader.num_docs();
  return total;
}

// With live documents 0 and 2 in the first segment and 1 in the second, the entries are (0,0),
// (2,0), (1,1), which become new numbers 0, 1 and 2. The mapping keeps its default of trivial
// being true.
MergeDocIdMapping stacked(std::span<const SegmentReader> readers) {
  MergeDocIdMapping mapping;
  mapping.new_to_old.reserve(total_live_docs(readers));
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    DocIdsAlive alive = readers[ord].doc_ids_alive();
    while (std::optional<uint32_t> doc = alive.next()) mapping.new_to_old.push_back({*doc, ord});
  }
  return mapping;
}

// Comparing neighbours is enough because the relation carries along the whole list. Zero or one
// column passes without a comparison.
bool disjunct_and_sorted(std::span<const CodecColumnReader> columns, Order order) {
  for (size_t i = 0; i + 1 < columns.size(); ++i) {
    const CodecColumnReader& a = columns[i];
    const CodecColumnReader& b = columns[i + 1];
    // Touching ranges count as ordered: ascending, [1,5] then [5,9] can be stacked, while [1,6]
    // then [5,9] cannot, since a 6 would land before a 5.
    const bool in_order = order == Order::Asc ? a.max_value() <= b.min_value() : a.min_value() >= b.max_value();
    if (!in_order) return false;
  }
  return true;
}

// One reader's live documents, the first not yet emitted being the head.
struct Cursor {
  DocIdsAlive alive;
  uint32_t head = 0;
  uint32_t segment_ord = 0;
};

// Binary heap whose root is the cursor with the next document to emit: the smallest key for Asc,
// the largest for Desc. It views the columns without owning them, so they must outlive it.
class CursorHeap {
 public:
  CursorHeap(std::span<const CodecColumnReader> columns, Order order) : columns_(columns), order_(order) {}

  // Leaves the heap order broken; heapify must run after the last push and before the first pop.
  void push_unordered(Cursor cursor) { cursors_.push_back(std::move(cursor)); }
  void heapify() {
    // Starts at the last parent and works back to the root, since leaves are already heaps. With
    // five cursors it sifts 1, then 0.
    for (size_t i = cursors_.size() / 2; i-- > 0;) sift_down(i);
  }
  bool empty() const { return cursors_.empty(); }

  // Emits the root's head and advances the root cursor.
  OldDocAddress pop() {
    Cursor& root = cursors_.front();
    // Copied before the cursor moves on, because advancing overwrites the head.
    const OldDocAddress address{root.head, root.segment_ord};
    if (std::optional<uint32_t> next = root.alive.next()) {
      root.head = *next;
    } else {
      // An exhausted cursor is replaced by the last one, which keeps the array dense; the sift
      // below then restores the order.
      std::swap(cursors_.front(), cursors_.back());
      cursors_.pop_back();
    }
    if (!cursors_.empty()) sift_down(0);
    return address;
  }

 private:
  uint64_t key(const Cursor& cursor) const { return columns_[cursor.segment_ord].get_val(cursor.head); }
  // Equal keys never precede each other, so a root that ties with its
  // children keeps producing.
  bool less(size_t a, size_t b) const {
    const uint64_t ka = key(cursors_[a]);
    const uint64_t kb = key(cursors_[b]);
    return order_ == Order::Asc ? ka < kb : ka > kb;
  }
  void sift_down(size_t i) {
    const size_t n = cursors_.size();
    while (true) {
      size_t child = 2 * i + 1;
      if (child >= n) return;
      // Picks whichever child should come first, so that after the swap the new parent also
      // precedes the other child.
      if (child + 1 < n && less(child + 1, child)) ++child;
      if (!less(child, i)) return;
      std::swap(cursors_[i], cursors_[child]);
      i = child;
    }
  }

  std::span<const CodecColumnReader> columns_;
  Order order_;
  std::vector<Cursor> cursors_;
};

// Ascending, keys 1, 4 in the first segment and 2, 3 in the second give (0,0), (1,0), (1,1),
// (0,1).
MergeDocIdMapping k_way_merge(std::span<const SegmentReader> readers, std::span<const CodecColumnReader> columns,
                              Order order) {
  MergeDocIdMapping mapping;
  mapping.trivial = false;
  mapping.new_to_old.reserve(total_live_docs(readers));
  CursorHeap heap(columns, order);
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    DocIdsAlive alive = readers[ord].doc_ids_alive();
    const std::optional<uint32_t> first = alive.next();
    // A segment without live documents gets no cursor, so each cursor in the heap has a valid
    // head.
    if (first) heap.push_unordered(Cursor{std::move(alive), *first, ord});
  }
  heap.heapify();
  while (!heap.empty()) mapping.new_to_old.push_back(heap.pop());
  return mapping;
}

}  // namespace

Result<std::vector<SegmentReader>> order_readers_by_sort_min(std::vector<SegmentReader> readers,
                                                             const Schema& schema, const IndexSortByField& sort_by) {
  // Each minimum is paired with its reader's index, so the sort moves small pairs and the readers
  // are moved once, after all columns have opened.
  std::vector<std::pair<uint64_t, size_t>> by_min;
  by_min.reserve(readers.size());
  for (size_t i = 0; i < readers.size(); ++i) {
    auto column = open_sort_column(readers[i], schema, sort_by);
    if (!column) return std::unexpected(std::move(column.error()));
    by_min.emplace_back(column->min_value(), i);
  }
  std::stable_sort(by_min.begin(), by_min.end(), [&](const auto& a, const auto& b) {
    return sort_by.order == Order::Asc ? a.first < b.first : a.first > b.first;
  });
  std::vector<SegmentReader> ordered;
  ordered.reserve(readers.size());
  for (const auto& [min, i] : by_min) ordered.push_back(std::move(readers[i]));
  return ordered;
}

Result<std::vector<CodecColumnReader>> open_sort_columns(std::span<const SegmentReader> readers,
                                                         const Schema& schema, const IndexSortByField& sort_by) {
  std::vector<CodecColumnReader> columns;
  columns.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto column = open_sort_column(reader, schema, sort_by);
    if (!column) return std::unexpected(std::move(column.error()));
    columns.push_back(std::move(*column));
  }
  return columns;
}

Result<MergeDocIdMapping> build_merge_doc_id_mapping(std::span<const SegmentReader> readers, const Schema& schema,
                                                     const IndexSettings& settings) {
  if (!settings.sort_by_field) return stacked(readers);
  const IndexSortByField& sort_by = *settings.sort_by_field;
  auto columns = open_sort_columns(readers, schema, sort_by);
  if (!columns) return std::unexpected(std::move(columns.error()));
  // The recorded ranges may include values of deleted documents; at worst that picks the k-way
  // merge where stacking would have done.
  if (disjunct_and_sorted(*columns, sort_by.order)) return stacked(readers);
  return k_way_merge(readers, *columns, sort_by.order);
}

std::vector<std::vector<std::optional<uint32_t>>> old_to_new_tables(const MergeDocIdMapping& mapping,
                                                                    std::span<const SegmentReader> readers) {
  std::vector<std::vector<std::optional<uint32_t>>> tables;
  tables.reserve(readers.size());
  // Sized by max_doc rather than by live documents, because the tables are indexed by old doc id;
  // entries start out absent.
  for (const SegmentReader& reader : readers) tables.emplace_back(reader.max_doc());
  for (uint32_t n = 0; n < mapping.new_to_old.size(); ++n) {
    const OldDocAddress& old = mapping.new_to_old[n];
    tables[old.segment_ord][old.doc] = n;
  }
  return tables;
}

}  // namespace korvane
