/*
 * Opens the component files of one segment and serves readers for single fields from them.
 * `SegmentReader::open` runs the `open_*` helpers in turn, merges the stored deletes with a
 * caller's own set and hands the results to the constructor. Later calls cut a field's slices out
 * of the composites: `inverted_index` keeps readers per field under a shared lock,
 * `get_store_reader` keeps one reader under a mutex. Both caches sit behind shared pointers, so
 * const methods can fill them and copies of a reader see the same entries.
 */
#include "index_engine/core/segment_reader.h"

#include <mutex>

#include <fmt/format.h>

#include "common/log.h"

namespace korvane {
namespace {

constexpr std::string_view kSegmentReaderLog = "korvane::core::segment_reader";

// Turns the error of `open_read` into an `EngineError`, so that `open` can pass on one error type
// whichever component failed.
Result<FileSlice> open_component(const Segment& segment, SegmentComponent component) {
  auto file = segment.open_read(component);
  if (!file) return std::unexpected(EngineError(file.error()));
  return std::move(*file);
}

Result<CompositeFile> open_composite(const Segment& segment, SegmentComponent component) {
  auto file = open_component(segment, component);
  if (!file) return std::unexpected(std::move(file.error()));
  auto composite = CompositeFile::open(*file);
  if (!composite) return std::unexpected(EngineError(composite.error()));
  return std::move(*composite);
}

// The positions file may be missing altogether (a segment without
// positions); then only a field that needs it fails, when it is opened.
Result<CompositeFile> open_positions(const Segment& segment) {
  auto file = segment.open_read(SegmentComponent::Positions);
  // An empty composite has no slots, so the lack of positions shows up later, in `inverted_index`,
  // as a missing slot.
  if (!file) return CompositeFile::empty();
  auto composite = CompositeFile::open(*file);
  if (!composite) return std::unexpected(EngineError(composite.error()));
  return std::move(*composite);
}

// The stored deletes, only when the meta records some.
Result<std::optional<AliveBitSet>> open_deletes(const Segment& segment) {
  const SegmentMeta& meta = segment.meta();
  // With no deletes recorded the file is not even looked for; the empty optional means that every
  // document is alive.
  if (meta.num_deleted_docs() == 0) return std::optional<AliveBitSet>();
  // Read whole and trusted bit by bit afterwards: checked against its CRC.
  auto file = segment.open_read_verified(SegmentComponent::Delete);
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes = file->read_bytes();
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  auto alive = AliveBitSet::open(std::move(*bytes));
  if (!alive) return std::unexpected(std::move(alive.error()));
  // A set of another size would answer for documents the segment does not
  // have, or not answer for some it has.
  if (alive->max_doc() != meta.max_doc()) {
    return std::unexpected(EngineError(DataCorruption{
        Path(meta.relative_path(SegmentComponent::Delete)),
        fmt::format("The delete file covers {} documents but the segment has {}", alive->max_doc(),
                    meta.max_doc())}));
  }
  return std::optional<AliveBitSet>(std::move(*alive));
}

}  // namespace

DocIdsAlive::DocIdsAlive(std::optional<AliveBitSet> alive, uint32_t max_doc)
    : alive_(std::move(alive)), max_doc_(max_doc) {
  // The iterator is taken from the member, not from the argument, which has been moved from by
  // now.
  if (alive_) bits_.emplace(alive_->bitset().iter());
}

std::optional<uint32_t> DocIdsAlive::next() {
  if (bits_) return bits_->next();
  // Without a bit set this is a plain count: `max_doc_` 3 gives 0, 1, 2 and then nullopt on every
  // further call.
  if (next_doc_ >= max_doc_) return std::nullopt;
  return next_doc_++;
}

// `num_docs_` is computed from the member `alive_bitset_`, since the parameter is already moved
// from. That works only because the header declares `alive_bitset_` before `num_docs_`: members
// are initialised in declaration order, not in the order of this list.
SegmentReader::SegmentReader(Components components, const SegmentMeta& meta,
                             std::optional<AliveBitSet> alive_bitset)
    : delete_opstamp_(meta.delete_opstamp()),
      inverted_index_cache_(std::make_shared<InvertedIndexCache>()),
      store_cache_(std::make_shared<StoreCache>()),
      termdict_composite_(std::move(components.termdict)),
      postings_composite_(std::move(components.postings)),
      positions_composite_(std::move(components.positions)),
      fast_fields_(std::move(components.fast_fields)),
      fieldnorm_readers_(std::move(components.fieldnorms)),
      store_file_(std::move(components.store)),
      schema_(std::move(components.schema)),
      segment_id_(meta.id()),
      alive_bitset_(std::move(alive_bitset)),
      max_doc_(meta.max_doc()),
      num_docs_(alive_bitset_ ? static_cast<uint32_t>(alive_bitset_->num_alive_docs()) : meta.max_doc()) {}

Result<SegmentReader> SegmentReader::open(const Segment& segment, std::optional<AliveBitSet> custom_alive) {
  auto termdict = open_composite(segment, SegmentComponent::Terms);
  if (!termdict) return std::unexpected(std::move(termdict.error()));
  auto store = open_component(segment, SegmentComponent::Store);
  if (!store) return std::unexpected(std::move(store.error()));
  auto postings = open_composite(segment, SegmentComponent::Postings);
  if (!postings) return std::unexpected(std::move(postings.error()));
  auto positions = open_positions(segment);
  if (!positions) return std::unexpected(std::move(positions.error()));
  Schema schema = segment.schema();
  auto fast = open_composite(segment, SegmentComponent::FastFields);
  if (!fast) return std::unexpected(std::move(fast.error()));
  auto fast_fields = std::make_shared<const FastFieldReaders>(schema, std::move(*fast));
  // Norms are read whole: checked against their CRC like the deletes.
  auto fieldnorm_file = segment.open_read_verified(SegmentComponent::FieldNorms);
  if (!fieldnorm_file) return std::unexpected(std::move(fieldnorm_file.error()));
  auto fieldnorms = FieldNormReaders::open(*fieldnorm_file);
  if (!fieldnorms) return std::unexpected(std::move(fieldnorms.error()));
  auto stored_alive = open_deletes(segment);
  if (!stored_alive) return std::unexpected(std::move(stored_alive.error()));

  std::optional<AliveBitSet> alive;
  // With `max_doc` 10, stored deletes of document 3 and a custom set lacking 3 and 7, the
  // intersection leaves 8 alive, so `num_docs` is 8 and `num_deleted_docs` 2. With neither set,
  // `alive` stays empty and `num_docs` equals `max_doc`.
  if (*stored_alive && custom_alive) {
    alive = intersect_alive_bitsets(**stored_alive, *custom_alive);
  } else if (*stored_alive) {
    alive = std::move(*stored_alive);
  } else {
    alive = std::move(custom_alive);
  }
  // The values must follow the declaration order of `Components`. Three of them are
  // `CompositeFile`, so swapping two of those would still compile and serve the wrong data.
  return SegmentReader(Components{std::move(*termdict), std::move(*store), std::move(*postings),
                                  std::move(*positions), std::move(schema), std::move(fast_fields),
                                  std::move(*fieldnorms)},
                       segment.meta(), std::move(alive));
}

Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::inverted_index(Field field) const {
  {
    // Hits need only the shared lock, so threads asking for cached fields do not block each other.
    // It is released at the end of this block, before the slow opening below.
    std::shared_lock lock(inverted_index_cache_->lock);
    auto cached = inverted_index_cache_->readers.find(field);
    if (cached != inverted_index_cache_->readers.end()) return cached->second;
  }
  const FieldEntry& entry = schema_.get_field_entry(field);
  const std::optional<IndexRecordOption> record_option = entry.index_record_option();
  // The empty reader returned for such a field is not cached, so this warning comes again with
  // each request.
  if (!record_option) quelto::log::warn(kSegmentReaderLog, "Field {} does not seem indexed.", entry.name());

  const std::optional<FileSlice> postings_slot = postings_composite_.slot_slice(field.field_id());
  // Either condition is a normal state, not damage: the schema may not index the field, or no
  // document here had a value that left postings. From here on the field has postings, so a
  // missing slot is an error.
  if (!postings_slot || !record_option) {
    return std::make_shared<const InvertedIndexReader>(
        InvertedIndexReader::empty(record_option.value_or(IndexRecordOption::Basic)));
  }
  const std::optional<FileSlice> termdict_slot = termdict_composite_.slot_slice(field.field_id());
  if (!termdict_slot) {
    return std::unexpected(EngineError(DataCorruption::comment_only(fmt::format(
        "Failed to open field {}'s term dictionary in the composite file. Has the schema been modified?",
        entry.name()))));
  }
  // Asked for whatever the record option is: a field with postings but no positions slot is
  // reported as corrupt.
  const std::optional<FileSlice> positions_slot = positions_composite_.slot_slice(field.field_id());
  if (!positions_slot) {
    return std::unexpected(EngineError(DataCorruption::comment_only(fmt::format(
        "Failed to open field {}'s positions in the composite file. Has the schema been modified?", entry.name()))));
  }
  auto terms = TermDictionary::open(*termdict_slot);
  if (!terms) return std::unexpected(std::move(terms.error()));
  auto reader =
      InvertedIndexReader::open(std::move(*terms), *postings_slot, *positions_slot, *record_option, max_doc_);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto shared = std::make_shared<const InvertedIndexReader>(std::move(*reader));

  // Two threads that both missed the cache may each build a reader. The later one replaces the
  // entry, while the earlier caller's shared pointer keeps its own reader valid.
  std::unique_lock lock(inverted_index_cache_->lock);
  inverted_index_cache_->readers[field] = shared;
  return shared;
}

IoResult<StoreReader> SegmentReader::get_store_reader() const {
  // Held while the store is opened, so threads arriving together wait for one opening instead of
  // each doing their own.
  std::lock_guard lock(store_cache_->lock);
  if (!store_cache_->reader) {
    // A store that does not open is tried again at the next request.
    auto opened = StoreReader::open(store_file_, max_doc_);
    if (!opened) return std::unexpected(std::move(opened.error()));
    store_cache_->reader = std::move(*opened);
  }
  return *store_cache_->reader;
}

Result<FieldNormReader> SegmentReader::get_fieldnorms_reader(Field field) const {
  auto reader = fieldnorm_readers_.get_field(field);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // Two layers are unwrapped: the outer error means that the lookup failed, an empty inner value
  // that the segment has no norms for this field.
  if (!*reader) return std::unexpected(field_norm_not_found(schema_.get_field_entry(field)));
  return std::move(**reader);
}

}  // namespace korvane
