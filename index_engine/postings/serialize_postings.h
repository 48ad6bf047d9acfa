// Writes a finished in-memory segment's postings: every term of the arena,
// sorted by its bytes (so each field's terms form one run, fields in id
// order), field by field through the inverted index serializer. Fields
// without terms get nothing written. The term map's table is given back
// once its entries are listed: afterwards the arena can still be read but
// no longer searched or added to.
#pragma once

#include <unordered_map>

#include "index_engine/common/error.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/postings/inverted_index_serializer.h"
#include "index_engine/postings/per_field_postings_writer.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// Per text or facet field with terms: each term's id to its ordinal in the
// field's dictionary.
using TermOrdinalMaps = std::unordered_map<Field, std::unordered_map<UnorderedTermId, TermOrdinal>>;

// `fieldnorm_readers` may be null when the segment keeps no field norms.
Result<TermOrdinalMaps> serialize_postings(PostingsWriterArena& context,
                                           const PerFieldPostingsWriter& per_field_postings_writers,
                                           const FieldNormReaders* fieldnorm_readers,
                                           const OldToNewDocIds* mapping, const Schema& schema,
                                           InvertedIndexSerializer& serializer);

}  // namespace korvane
