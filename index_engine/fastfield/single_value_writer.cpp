/*
 * Records one u64 per document in a packed buffer, tracking minimum, maximum and count on the way,
 * and finally passes the column to the serializer's codec choice. Documents without a value are
 * recorded as well, which keeps position and document id equal. `RecordedColumn` is the view the
 * serializer reads through; it hides whether positions go through a new-to-old list.
 */
#include "index_engine/fastfield/single_value_writer.h"

#include <algorithm>
#include <string>

#include "index_engine/common/fatal.h"
#include "index_engine/fastfield/doc_order.h"
#include "index_engine/fastfield/fast_value.h"

namespace korvane {
namespace {

// The recorded values, in document order or through a new-to-old list.
class RecordedColumn final : public ColumnValues {
 public:
  RecordedColumn(const SingleValueFastFieldWriter& writer, std::optional<std::span<const uint32_t>> new_doc_id_to_old)
      : writer_(writer), new_doc_id_to_old_(new_doc_id_to_old) {}

  uint64_t value_at(uint64_t position) const override {
    return writer_.remapped_fast_value_at(new_doc_id_to_old_, static_cast<uint32_t>(position));
  }
  IoResult<void> for_each(uint64_t count, const std::function<IoResult<void>(uint64_t)>& visit) const override {
    // A new order needs a lookup for each position, whereas document order can iterate the packed
    // buffer straight through.
    if (new_doc_id_to_old_) return ColumnValues::for_each(count, visit);
    uint64_t visited = 0;
    for (uint64_t value : writer_.vals()) {
      // Tested before the visit, so a count of 0 visits nothing.
      if (visited++ == count) break;
      if (auto ok = visit(value); !ok) return ok;
    }
    return {};
  }

 private:
  // Borrowed, like the list behind the span; the view must not outlive the `serialize` call that
  // builds it.
  const SingleValueFastFieldWriter& writer_;
  std::optional<std::span<const uint32_t>> new_doc_id_to_old_;
};

}  // namespace

void SingleValueFastFieldWriter::add_document(const Document& document) {
  const Value* value = document.get_first(field_);
  if (value == nullptr) {
    // The missing value counts like a real one, also for the bounds: a u64 column fed 5, nothing
    // and 9 stores 5, 0, 9 and has minimum 0.
    add_val(val_if_missing_);
    return;
  }
  const std::optional<uint64_t> form = value_to_u64(*value);
  if (!form) fatal("Expected a u64/i64/f64 field, got " + value->debug());
  add_val(*form);
}

void SingleValueFastFieldWriter::add_val(uint64_t value) {
  vals_.add(value);
  val_min_ = std::min(val_min_, value);
  val_max_ = std::max(val_max_, value);
  ++val_count_;
}

ColumnStats SingleValueFastFieldWriter::stats() const {
  // The bounds start crossed, at 2^64 − 1 and 0, and the first value added uncrosses them, so this
  // holds only for an empty column.
  if (val_min_ > val_max_) return {0, 0, val_count_};
  return {val_min_, val_max_, val_count_};
}

uint64_t SingleValueFastFieldWriter::remapped_fast_value_at(std::optional<std::span<const uint32_t>> new_doc_id_to_old,
                                                            uint32_t doc) const {
  if (new_doc_id_to_old) {
    check(doc < new_doc_id_to_old->size(), "assertion failed: doc within the doc id mapping");
    // With the list 2, 0, 1, new document 0 reads the value of old document 2.
    doc = (*new_doc_id_to_old)[doc];
  }
  return vals_.get(doc);
}

IoResult<void> SingleValueFastFieldWriter::serialize(FastFieldSerializer& serializer,
                                                     std::optional<std::span<const uint32_t>> new_doc_id_to_old) const {
  const DocOrder order(val_count_, new_doc_id_to_old);
  ColumnStats column_stats = stats();
  // Only the count is taken from the order. The minimum and maximum of all recorded values stay
  // valid however the documents are arranged.
  column_stats.value_count = order.size();
  return serializer.create_auto_codec_with_idx(field_, column_stats, RecordedColumn(*this, new_doc_id_to_old), 0);
}

}  // namespace korvane
