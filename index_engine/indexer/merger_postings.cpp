/*
 * Merges the inverted indexes field by field. For each indexed field it opens a term stream per
 * segment, walks their union, drops terms without live documents and writes the remaining postings
 * under new document numbers. Each term is handled in two steps, because its live document count
 * must be known before its first posting is written. Stacked mappings are written straight
 * through; interleaved ones are buffered and sorted per term. For facet fields it also records
 * which new ordinal each old term received, which the fast field merge needs later.
 */
#include "index_engine/indexer/merger_postings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/log.h"
#include "index_engine/fieldnorm/fieldnorm_table.h"
#include "index_engine/fst/fst_union.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/termdict/term_streamer.h"

namespace korvane {
namespace {

constexpr std::string_view kMergerPostingsLog = "korvane::indexer::merger";

using OldToNew = std::vector<std::vector<std::optional<uint32_t>>>;

// A posting held back until all segments of its term have been read, used when the mapping
// interleaves segments. Its positions are absolute; gaps are computed at write time.
struct BufferedDoc {
  uint32_t doc = 0;
  uint32_t term_freq = 0;
  std::vector<uint32_t> positions;
};

// Reused across the documents of one field.
struct FieldBuffers {
  std::vector<uint32_t> positions;
  std::vector<uint32_t> deltas;
  std::vector<BufferedDoc> buffered;

  FieldBuffers() {
    positions.reserve(1000);
    deltas.resize(512, 0);
  }

  // Turns ascending positions into gaps, the first counted from 0: 3, 7, 12 become 3, 4, 5. The
  // result views the shared buffer and is valid only until the next call.
  std::span<const uint32_t> deltas_of(std::span<const uint32_t> absolute) {
    // The buffer only grows, so stale gaps may lie beyond the returned length; the span is cut to
    // size for that reason.
    if (deltas.size() < absolute.size()) deltas.resize(absolute.size(), 0);
    uint32_t previous = 0;
    for (size_t i = 0; i < absolute.size(); ++i) {
      deltas[i] = absolute[i] - previous;
      previous = absolute[i];
    }
    return std::span<const uint32_t>(deltas).first(absolute.size());
  }
};

// Token count of the live documents. The stored total is returned as it is when nothing was
// deleted; otherwise the count is rebuilt from norms or, without them, estimated.
Result<uint64_t> reader_num_tokens(const SegmentReader& reader, Field field, uint64_t stored_total) {
  if (!reader.alive_bitset()) return stored_total;
  auto norms = reader.fieldnorms_readers().get_field(field);
  if (!norms) return std::unexpected(std::move(norms.error()));
  if (!*norms) {
    // Avoids dividing by zero in the ratio below.
    if (reader.max_doc() == 0) return uint64_t{0};
    // Assumes deleted documents were of average length: 75 live out of 100 with 1000 stored tokens
    // gives 750. The fraction is cut off.
    const double ratio = static_cast<double>(reader.num_docs()) / static_cast<double>(reader.max_doc());
    return static_cast<uint64_t>(ratio * static_cast<double>(stored_total));
  }
  // Counting ids first means each of the 256 possible norms is decoded once instead of once per
  // document. Norm ids stand for rounded lengths, so the sum is an approximation.
  std::array<uint64_t, 256> histogram{};
  DocIdsAlive alive = reader.doc_ids_alive();
  while (std::optional<uint32_t> doc = alive.next()) ++histogram[(*norms)->fieldnorm_id(*doc)];
  uint64_t total = 0;
  for (size_t id = 0; id < histogram.size(); ++id) total += histogram[id] * id_to_fieldnorm(static_cast<uint8_t>(id));
  return total;
}

EngineError damaged_term(const SegmentReader& reader) {
  return EngineError(DataCorruption::comment_only("postings of segment " + reader.segment_id().uuid_string() +
                                                  " are damaged: the merge stops before copying them"));
}

// One segment's postings for the current term, kept only if the segment has a live document for
// it.
struct TermSource {
  uint32_t segment_ord = 0;
  SegmentPostings postings;
};

// Merges one field. The readers and the old-to-new tables are borrowed and must outlive it, while
// the buffers are its own and are reused from term to term.
class FieldMerger {
 public:
  FieldMerger(std::span<const SegmentReader> readers, const OldToNew& old_to_new, bool trivial,
              IndexRecordOption record)
      : readers_(readers), old_to_new_(old_to_new), trivial_(trivial), record_(record) {}

  Result<std::optional<TermOrdinalMapping>> run(Field field, bool is_facet, InvertedIndexSerializer& serializer,
                                                const FieldNormReaders& new_fieldnorms);

 private:
  Result<void> write_term(FieldSerializer& out, std::vector<TermSource>& sources);

  std::span<const SegmentReader> readers_;
  const OldToNew& old_to_new_;
  bool trivial_;
  IndexRecordOption record_;
  FieldBuffers buffers_;
};

Result<std::optional<TermOrdinalMapping>> FieldMerger::run(Field field, bool is_facet,
                                                           InvertedIndexSerializer& serializer,
                                                           const FieldNormReaders& new_fieldnorms) {
  // Fetched before any stream is opened, and later handed over to the field serializer.
  auto new_norms = new_fieldnorms.get_field(field);
  if (!new_norms) return std::unexpected(std::move(new_norms.error()));

  std::vector<std::shared_ptr<const InvertedIndexReader>> inverted;
  std::vector<TermStreamer> streams;
  uint64_t total_num_tokens = 0;
  for (const SegmentReader& reader : readers_) {
    auto index = reader.inverted_index(field);
    if (!index) return std::unexpected(std::move(index.error()));
    auto stream = (*index)->terms().range().into_stream();
    if (!stream) return std::unexpected(std::move(stream.error()));
    // The serializer wants the field's token total when the field is opened, so it is summed here,
    // before any term is written.
    auto tokens = reader_num_tokens(reader, field, (*index)->total_num_tokens());
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    total_num_tokens += *tokens;
    streams.push_back(std::move(*stream));
    inverted.push_back(std::move(*index));
  }
  std::optional<TermOrdinalMapping> ordinals;
  if (is_facet) {
    ordinals.emplace();
    // One entry per old term, starting at 0. Terms dropped for lack of live documents keep that 0.
    for (const auto& index : inverted) ordinals->per_segment.emplace_back(index->terms().num_terms(), 0);
  }
  auto terms = fst::FstUnion<TermStreamer>::create(std::move(streams));
  if (!terms) return std::unexpected(std::move(terms.error()));
  auto out = serializer.new_field(field, total_num_tokens, std::move(*new_norms));
  if (!out) return std::unexpected(EngineError(std::move(out.error())));

  std::vector<fst::IndexedValue> holders;
  std::vector<TermSource> sources;
  while (true) {
    auto more = terms->advance();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // Copied out of the union so that the entries can be sorted.
    holders.assign(terms->values().begin(), terms->values().end());
    // Segment order matters for stacked mappings: their postings are written as they are read, and
    // new numbers rise only if the segments come in ordinal order.
    std::ranges::stable_sort(holders, {}, &fst::IndexedValue::index);
    sources.clear();
    uint32_t doc_freq = 0;
    for (const auto& [segment_ord, term_ord] : holders) {
      auto info = inverted[segment_ord]->terms().term_info_from_ord(term_ord);
      if (!info) return std::unexpected(std::move(info.error()));
      auto postings = inverted[segment_ord]->read_postings_from_terminfo(*info, record_);
      if (!postings) return std::unexpected(std::move(postings.error()));
      const std::optional<BitSetView> alive = alive_of(readers_[segment_ord]);
      uint32_t live = postings->doc_freq();
      if (alive) {
        // Counting advances the postings, so it runs on a copy and leaves the original at its
        // first document for the write.
        SegmentPostings counted = *postings;
        live = counted.count(*alive);
        // Checked before the count is used, since damage could have cut it short and the term
        // would be announced with a wrong frequency.
        if (counted.block_postings().is_damaged()) return std::unexpected(damaged_term(readers_[segment_ord]));
      }
      // Holders in which each document of the term was deleted add no source, yet stay in the
      // holder list for the ordinal update below.
      if (live == 0) continue;
      doc_freq += live;
      sources.push_back({static_cast<uint32_t>(segment_ord), std::move(*postings)});
    }
    // Skipped before the term is announced, so it takes up no new ordinal. If the first of three
    // terms has only deleted documents, the second gets the first new ordinal.
    if (doc_freq == 0) continue;
    auto new_ord = out->new_term(terms->key(), doc_freq);
    if (!new_ord) return std::unexpected(EngineError(std::move(new_ord.error())));
    if (ordinals) {
      // All holders are mapped, including those without live documents, as they share the same
      // key.
      for (const auto& [segment_ord, term_ord] : holders) ordinals->per_segment[segment_ord][term_ord] = *new_ord;
    }
    if (auto written = write_term(*out, sources); !written) return std::unexpected(std::move(written.error()));
    if (auto closed = out->close_term(); !closed) return std::unexpected(EngineError(std::move(closed.error())));
  }
  if (auto closed = std::move(*out).close(); !closed) return std::unexpected(EngineError(std::move(closed.error())));
  return ordinals;
}

// Expects the term to be open already and leaves closing it to the caller.
Result<void> FieldMerger::write_term(FieldSerializer& out, std::vector<TermSource>& sources) {
  for (TermSource& source : sources) {
    const std::vector<std::optional<uint32_t>>& new_ids = old_to_new_[source.segment_ord];
    SegmentPostings& postings = source.postings;
    for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
      // Deleted documents have no new number and are passed over here, matching the live count
      // given when the term was opened.
      if (doc >= new_ids.size() || !new_ids[doc]) continue;
      postings.positions_with_offset(0, buffers_.positions);
      // The serializer takes a document whose positions do not number its
      // frequency for a fault of its caller; in a source it is damage.
      if (has_positions(record_) && buffers_.positions.size() != postings.term_freq()) {
        return std::unexpected(damaged_term(readers_[source.segment_ord]));
      }
      if (trivial_) {
        out.write_doc(*new_ids[doc], postings.term_freq(), buffers_.deltas_of(buffers_.positions));
      } else {
        // Positions are copied because the shared buffer is overwritten by the next document.
        buffers_.buffered.push_back({*new_ids[doc], postings.term_freq(), buffers_.positions});
      }
    }
    // The loop ends on TERMINATED alone, so damage that ends a list early is told apart from a
    // normal end by this flag.
    if (postings.block_postings().is_damaged()) return std::unexpected(damaged_term(readers_[source.segment_ord]));
  }
  if (trivial_) return {};
  // New numbers from different segments may interleave: 0, 3 from one and 1, 2 from another are
  // written as 0, 1, 2, 3. The numbers are unique, so an unstable sort is enough.
  std::ranges::sort(buffers_.buffered, {}, &BufferedDoc::doc);
  for (const BufferedDoc& doc : buffers_.buffered) {
    out.write_doc(doc.doc, doc.term_freq, buffers_.deltas_of(doc.positions));
  }
  // Emptied for the next term; the vector keeps its capacity.
  buffers_.buffered.clear();
  return {};
}

}  // namespace

// Scans all the tables on each call and gives 0 when there are no terms.
TermOrdinal TermOrdinalMapping::max_term_ord() const {
  TermOrdinal max = 0;
  for (const auto& ords : per_segment) {
    for (TermOrdinal ord : ords) max = std::max(max, ord);
  }
  return max;
}

// Uses the same per-reader count as the field merge, so both arrive at the same total for the same
// readers.
Result<uint64_t> merged_total_num_tokens(std::span<const SegmentReader> readers, Field field) {
  uint64_t total = 0;
  for (const SegmentReader& reader : readers) {
    auto index = reader.inverted_index(field);
    if (!index) return std::unexpected(std::move(index.error()));
    auto tokens = reader_num_tokens(reader, field, (*index)->total_num_tokens());
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    total += *tokens;
  }
  return total;
}

Result<std::map<Field, TermOrdinalMapping>> merge_postings(std::span<const SegmentReader> readers,
                                                           const Schema& schema,
                                                           InvertedIndexSerializer& serializer,
                                                           const FieldNormReaders& new_fieldnorms,
                                                           const MergeDocIdMapping& mapping) {
  // Built once and shared by all fields, since document numbers do not depend on the field.
  const OldToNew old_to_new = old_to_new_tables(mapping, readers);
  std::map<Field, TermOrdinalMapping> facet_ordinals;
  for (uint32_t id = 0; id < schema.num_fields(); ++id) {
    const FieldType& type = schema.fields()[id].field_type();
    const std::optional<IndexRecordOption> record = type.index_record_option();
    if (!record) continue;
    quelto::log::debug(kMergerPostingsLog, "write-postings-for-field");
    FieldMerger merger(readers, old_to_new, mapping.trivial, *record);
    auto ordinals = merger.run(Field(id), type.facet_options() != nullptr, serializer, new_fieldnorms);
    if (!ordinals) return std::unexpected(std::move(ordinals.error()));
    // Only facet fields return a mapping, so other indexed fields have no entry in the result.
    if (*ordinals) facet_ordinals.insert_or_assign(Field(id), std::move(**ordinals));
  }
  return facet_ordinals;
}

}  // namespace korvane
