/*
 * Drains the arena's term list into the serializer one field at a time. After sorting, the loop
 * cuts the list into runs that share a field id, and each run passes through one field serializer
 * that is opened, filled by that field's postings writer and closed before the next run starts.
 * The first error ends the call, after earlier fields have already gone to the serializer.
 */
#include "index_engine/postings/serialize_postings.h"

#include <algorithm>
#include <cstring>

#include "index_engine/postings/term_sort.h"

namespace korvane {
namespace {

// Needs a key of at least four bytes, read big-endian: 0, 0, 1, 2 gives field 258.
uint32_t field_id_of(const TermHashMap::Entry& term) {
  const auto key = term.key;
  return uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | uint32_t{key[3]};
}

}  // namespace

Result<TermOrdinalMaps> serialize_postings(PostingsWriterArena& context,
                                           const PerFieldPostingsWriter& per_field_postings_writers,
                                           const FieldNormReaders* fieldnorm_readers,
                                           const OldToNewDocIds* mapping, const Schema& schema,
                                           InvertedIndexSerializer& serializer) {
  std::vector<TermHashMap::Entry> terms = context.term_index.iter();
  context.term_index.release_table();
  sort_terms_by_bytes(terms);
  TermOrdinalMaps maps;
  size_t start = 0;
  while (start < terms.size()) {
    const uint32_t field_id = field_id_of(terms[start]);
    size_t end = start + 1;
    while (end < terms.size() && field_id_of(terms[end]) == field_id) ++end;
    const Field field(field_id);
    const std::span<const TermHashMap::Entry> run(terms.data() + start, end - start);

    const FieldTypeTag tag = schema.get_field_entry(field).field_type().tag();
    if (tag == FieldTypeTag::Str || tag == FieldTypeTag::Facet) {
      auto& ordinals = maps[field];
      // The index within the sorted run is the ordinal, so it restarts at 0 for each field, while
      // the unordered ids are shared by all fields.
      for (size_t i = 0; i < run.size(); ++i) ordinals.emplace(run[i].unordered_term_id, i);
    }
    std::optional<FieldNormReader> fieldnorm_reader;
    if (fieldnorm_readers != nullptr) {
      auto reader = fieldnorm_readers->get_field(field);
      if (!reader) return std::unexpected(reader.error());
      fieldnorm_reader = std::move(*reader);
    }
    const PostingsWriter& writer = per_field_postings_writers.get_for_field(field);
    auto field_serializer = serializer.new_field(field, writer.total_num_tokens(), std::move(fieldnorm_reader));
    if (!field_serializer) return std::unexpected(EngineError(field_serializer.error()));
    if (auto r = writer.serialize(run, mapping, context, *field_serializer); !r) {
      return std::unexpected(EngineError(r.error()));
    }
    if (auto r = std::move(*field_serializer).close(); !r) return std::unexpected(EngineError(r.error()));
    start = end;
  }
  return maps;
}

}  // namespace korvane
