/*
 * Rewrites the fast field columns of several segments into one, in the order given by the document
 * mapping. The entry point walks the schema and hands each field to the routine for its kind:
 * single-valued, multi-valued, facet or bytes. Single-valued columns use slot 0 alone; the others
 * put offsets in slot 0 and the data in slot 1, and both must be produced in the same new document
 * order. Bounds and counts are worked out before a column is written, and the values are then
 * mostly read through adapters that translate new positions to old ones on demand.
 */
#include "index_engine/indexer/merger_fast_fields.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/log.h"
#include "index_engine/common/fatal.h"
#include "index_engine/fastfield/fast_field_readers.h"

namespace korvane {
namespace {

constexpr std::string_view kMergerFastFieldsLog = "korvane::indexer::merger";

EngineError missing(const char* text) { return EngineError::system_error(text); }

EngineError io(IoError error) { return EngineError(std::move(error)); }

// Single-valued column: new document n reads its old document's value.
class RemappedColumn final : public ColumnValues {
 public:
  RemappedColumn(const MergeDocIdMapping& mapping, std::span<const CodecColumnReader> columns)
      : mapping_(mapping), columns_(columns) {}
  uint64_t value_at(uint64_t position) const override {
    const OldDocAddress& old = mapping_.new_to_old[position];
    return columns_[old.segment_ord].get_val(old.doc);
  }

 private:
  const MergeDocIdMapping& mapping_;
  std::span<const CodecColumnReader> columns_;
};

// Values of a multi-valued column: position p belongs to the new document
// whose offsets enclose it.
class RemappedValues final : public ColumnValues {
 public:
  RemappedValues(const MergeDocIdMapping& mapping, std::span<const uint64_t> offsets,
                 std::span<const MultiValuedFastFieldReader> readers)
      : mapping_(mapping), offsets_(offsets), readers_(readers) {}
  uint64_t value_at(uint64_t position) const override {
    // The first offset greater than the position is one past the owner's start. With offsets 0, 2,
    // 2, 5, position 2 finds the 5 at index 3, so n is 2 and the empty document 1 is skipped.
    const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), position);
    // Offsets begin at 0 and end with the total, so a position at or beyond the total finds no
    // greater offset and fails this check.
    check(after != offsets_.begin() && after != offsets_.end(), "pos is out of bounds");
    const auto n = static_cast<size_t>(after - offsets_.begin()) - 1;
    const OldDocAddress& old = mapping_.new_to_old[n];
    const MultiValuedFastFieldReader& reader = readers_[old.segment_ord];
    // The old start plus the distance into the new document: position 4 with a new start of 2 and
    // an old start of 10 reads old value 12.
    return reader.values().get_val(reader.offsets().get_val(old.doc) + (position - offsets_[n]));
  }

 private:
  const MergeDocIdMapping& mapping_;
  std::span<const uint64_t> offsets_;
  std::span<const MultiValuedFastFieldReader> readers_;
};

// Works in two passes: the first opens the columns and finds the bounds, the second lets the
// serializer pull the values through the mapping.
Result<void> merge_single(std::span<const SegmentReader> readers, Field field, FastFieldSerializer& serializer,
                          const MergeDocIdMapping& mapping) {
  std::vector<CodecColumnReader> columns;
  // Starting with min above max marks that no value has been seen, and the first value replaces
  // both.
  uint64_t min = std::numeric_limits<uint64_t>::max();
  uint64_t max = 0;
  for (const SegmentReader& reader : readers) {
    auto column = reader.fast_fields().typed_reader_with_idx(field, 0);
    if (!column) {
      return std::unexpected(
          missing("Failed to find a reader for single fast field. This is a korvane bug and it should never happen."));
    }
    // The mapping will read this column by old doc id, so its coverage is checked before any value
    // is fetched.
    if (auto covers = check_column_covers(*column, reader.max_doc()); !covers) {
      return std::unexpected(std::move(covers.error()));
    }
    // A segment with no documents has no values, so its recorded bounds must not widen the merged
    // ones.
    if (reader.max_doc() > 0) {
      // With nothing deleted, the recorded bounds serve and no scan is needed. With deletions they
      // may come from deleted documents, so the live values are read to get exact bounds.
      if (!reader.alive_bitset()) {
        min = std::min(min, column->min_value());
        max = std::max(max, column->max_value());
      } else {
        DocIdsAlive alive = reader.doc_ids_alive();
        while (std::optional<uint32_t> doc = alive.next()) {
          const uint64_t value = column->get_val(*doc);
          min = std::min(min, value);
          max = std::max(max, value);
        }
      }
    }
    // Pushed for empty segments too, because the columns are indexed by segment ordinal.
    columns.push_back(std::move(*column));
  }
  // No live document anywhere: an empty column with bounds 0.
  if (max < min) min = max = 0;
  const RemappedColumn values(mapping, columns);
  if (auto written = serializer.create_auto_codec_with_idx(field, {min, max, mapping.new_to_old.size()}, values, 0);
      !written) {
    return std::unexpected(io(std::move(written.error())));
  }
  return {};
}

// Writes slot 0 of `field`: the running totals of `length_of` each new
// document's old document, then the total. Returns the offsets.
template <class LengthOf>
Result<std::vector<uint64_t>> write_offsets(Field field, FastFieldSerializer& serializer,
                                            const MergeDocIdMapping& mapping, LengthOf length_of) {
  std::vector<uint64_t> offsets;
  offsets.reserve(mapping.new_to_old.size() + 1);
  uint64_t total = 0;
  for (const OldDocAddress& old : mapping.new_to_old) {
    // Pushed before the length is added, so entry n is where document n starts. Lengths 2, 0, 3
    // give 0, 2, 2, and the total pushed after the loop makes it 0, 2, 2, 5.
    offsets.push_back(total);
    Result<uint64_t> length = length_of(old);
    if (!length) return std::unexpected(std::move(length.error()));
    total += *length;
  }
  offsets.push_back(total);
  const VecColumn column(offsets);
  // The running total never decreases from 0, so 0 and the total are the bounds. The count is one
  // more than the number of documents, even when there are none.
  if (auto written = serializer.create_auto_codec_with_idx(field, {0, total, offsets.size()}, column, 0); !written) {
    return std::unexpected(io(std::move(written.error())));
  }
  return offsets;
}

// Writes slot 0 and returns the offsets.
Result<std::vector<uint64_t>> merge_offsets(std::span<const MultiValuedFastFieldReader> readers, Field field,
                                            FastFieldSerializer& serializer, const MergeDocIdMapping& mapping) {
  return write_offsets(field, serializer, mapping, [&](const OldDocAddress& old) {
    return readers[old.segment_ord].value_count(old.doc);
  });
}

// Keeps reader order, so the result can be indexed by segment ordinal. Any failure to open is
// reported with the caller's text and the original error is dropped.
Result<std::vector<MultiValuedFastFieldReader>> open_multi(std::span<const SegmentReader> readers, Field field,
                                                           const char* missing_text) {
  std::vector<MultiValuedFastFieldReader> out;
  for (const SegmentReader& reader : readers) {
    auto multi = reader.fast_fields().multi_values(field);
    if (!multi) return std::unexpected(missing(missing_text));
    out.push_back(std::move(*multi));
  }
  return out;
}

// The offsets are written first and also kept, since the adapter for slot 1 needs them to find the
// owner of each value.
Result<void> merge_multi(std::span<const SegmentReader> readers, Field field, FastFieldSerializer& serializer,
                         const MergeDocIdMapping& mapping) {
  auto multi =
      open_multi(readers, field, "Failed to find index for multivalued field. This is a bug in korvane, please report.");
  if (!multi) return std::unexpected(std::move(multi.error()));
  auto offsets = merge_offsets(*multi, field, serializer, mapping);
  if (!offsets) return std::unexpected(std::move(offsets.error()));
  uint64_t min = std::numeric_limits<uint64_t>::max();
  uint64_t max = 0;
  std::vector<uint64_t> values;
  values.reserve(100);
  // Bounds do not depend on order, so the scan goes segment by segment rather than through the
  // mapping. Only live documents are read, and the one value buffer is reused.
  for (size_t s = 0; s < readers.size(); ++s) {
    DocIdsAlive alive = readers[s].doc_ids_alive();
    while (std::optional<uint32_t> doc = alive.next()) {
      if (auto read = (*multi)[s].values_of_doc(*doc, values); !read) return std::unexpected(std::move(read.error()));
      for (uint64_t value : values) {
        min = std::min(min, value);
        max = std::max(max, value);
      }
    }
  }
  // Reached when no live document holds a value; the column is then empty, with bounds 0.
  if (max < min) min = max = 0;
  const RemappedValues column(mapping, *offsets, *multi);
  // The last offset is the total number of values, which is the length of slot 1.
  if (auto written = serializer.create_auto_codec_with_idx(field, {min, max, offsets->back()}, column, 1); !written) {
    return std::unexpected(io(std::move(written.error())));
  }
  return {};
}

// Each stored value is a term ordinal of its old segment's dictionary and means nothing in the
// merged one, so every value goes through the table built while the postings were merged. The
// postings merge must therefore come first.
Result<void> merge_facet(std::span<const SegmentReader> readers, Field field, FastFieldSerializer& serializer,
                         std::map<Field, TermOrdinalMapping>& facet_ordinals, const MergeDocIdMapping& mapping) {
  const auto found = facet_ordinals.find(field);
  if (found == facet_ordinals.end()) {
    return std::unexpected(missing(
        "Logic Error in Korvane (Please report). Facet field should have required a`term_ordinal_mapping`."));
  }
  const TermOrdinalMapping ordinals = std::move(found->second);
  // The mapping was moved out above, so the emptied entry is removed and a second lookup of this
  // field would report an error.
  facet_ordinals.erase(found);
  quelto::log::debug(kMergerFastFieldsLog, "write-hierarchical-facet-field");
  auto multi =
      open_multi(readers, field, "Failed to find index for multivalued field. This is a bug in korvane, please report.");
  if (!multi) return std::unexpected(std::move(multi.error()));
  // The offsets are only written, not kept: slot 1 is filled in sequence below, so no position has
  // to be traced back to its document.
  if (auto offsets = merge_offsets(*multi, field, serializer, mapping); !offsets) {
    return std::unexpected(std::move(offsets.error()));
  }
  // The largest new ordinal is known from the table, so the bit width can be settled without
  // scanning the values.
  auto column = serializer.begin_bitpacked_slot(field, 0, ordinals.max_term_ord(), 1);
  if (!column) return std::unexpected(io(std::move(column.error())));
  std::vector<uint64_t> old_ords;
  // Must follow the same document order as the offsets in slot 0, or the ranges would point at
  // other documents' facets.
  for (const OldDocAddress& old : mapping.new_to_old) {
    if (auto read = (*multi)[old.segment_ord].values_of_doc(old.doc, old_ords); !read) {
      return std::unexpected(std::move(read.error()));
    }
    const std::vector<TermOrdinal>& new_ords = ordinals.per_segment[old.segment_ord];
    for (uint64_t ord : old_ords) {
      // An ordinal outside the table would read past its end, so it is reported as corruption
      // instead.
      if (ord >= new_ords.size()) {
        return std::unexpected(EngineError(DataCorruption::comment_only("facet ordinal beyond the term dictionary")));
      }
      if (auto added = column->add(new_ords[ord]); !added) return std::unexpected(io(std::move(added.error())));
    }
  }
  if (auto closed = column->close(); !closed) return std::unexpected(io(std::move(closed.error())));
  return {};
}

// Reads every document's bytes twice, once for the lengths and once for the data, so that slot 0
// is complete before slot 1 begins and no payload has to be gathered in memory.
Result<void> merge_bytes(std::span<const SegmentReader> readers, Field field, FastFieldSerializer& serializer,
                         const MergeDocIdMapping& mapping) {
  std::vector<BytesFastFieldReader> bytes;
  for (const SegmentReader& reader : readers) {
    auto column = reader.fast_fields().bytes(field);
    if (!column) {
      return std::unexpected(
          missing("Failed to find index for bytes field. This is a bug in korvane, please report."));
    }
    bytes.push_back(std::move(*column));
  }
  auto offsets = write_offsets(field, serializer, mapping, [&](const OldDocAddress& old) -> Result<uint64_t> {
    auto data = bytes[old.segment_ord].get_bytes(old.doc);
    if (!data) return std::unexpected(std::move(data.error()));
    return data->size();
  });
  if (!offsets) return std::unexpected(std::move(offsets.error()));
  // The payload is written raw and back to back with no separators; the offsets in slot 0 alone
  // tell the documents apart.
  Writer& out = serializer.begin_raw_slot(field, 1);
  for (const OldDocAddress& old : mapping.new_to_old) {
    auto data = bytes[old.segment_ord].get_bytes(old.doc);
    if (!data) return std::unexpected(std::move(data.error()));
    if (auto written = out.write_all(*data); !written) return std::unexpected(io(std::move(written.error())));
  }
  if (auto flushed = serializer.flush(); !flushed) return std::unexpected(io(std::move(flushed.error())));
  return {};
}

}  // namespace

Result<void> merge_fast_fields(std::span<const SegmentReader> readers, const Schema& schema,
                               FastFieldSerializer& serializer, std::map<Field, TermOrdinalMapping> facet_ordinals,
                               const MergeDocIdMapping& mapping) {
  quelto::log::debug(kMergerFastFieldsLog, "write-fast-fields");
  // Fields are handled in id order and the first failure ends the merge, leaving later fields
  // unwritten.
  for (uint32_t id = 0; id < schema.num_fields(); ++id) {
    const Field field(id);
    const FieldType& type = schema.fields()[id].field_type();
    // Starts out as success, so a field that is not fast passes the check below with nothing
    // written.
    Result<void> done;
    // Facets are tested first and have no fast flag to consult: each facet field is merged and
    // must have an ordinal mapping.
    if (type.facet_options() != nullptr) {
      done = merge_facet(readers, field, serializer, facet_ordinals, mapping);
    } else if (const auto* bytes = type.bytes_options()) {
      if (bytes->fast) done = merge_bytes(readers, field, serializer, mapping);
    } else if (const auto* numeric = type.numeric_options(); numeric != nullptr && numeric->fast) {
      done = *numeric->fast == Cardinality::SingleValue ? merge_single(readers, field, serializer, mapping)
                                                        : merge_multi(readers, field, serializer, mapping);
    }
    if (!done) return done;
  }
  return {};
}

}  // namespace korvane
