// The per-field postings writers of a segment being built. A writer counts
// its field's tokens and keeps, per distinct term, a recorder next to the
// term's key in the segment's `PostingsWriterArena`; all term state lives in
// that shared arena, so one arena serves every field. When the segment is
// written, each field's writer replays its terms' recorders, in dictionary
// order, into the field's serializer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/postings/field_serializer.h"
#include "index_engine/postings/recorder.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/schema/field_entry.h"
#include "index_engine/schema/term.h"
#include "index_engine/tokenizer/token_stream.h"

namespace korvane {

// The longest token text that is indexed: with the 5-byte term header a
// text term stays within the 65535 bytes a term map key can hold.
inline constexpr size_t MAX_TOKEN_LEN = 65530;

// The running token count and next free position of one text field of one
// document, kept by the segment writer across the field's values.
struct IndexingPosition {
  uint32_t num_tokens = 0;
  uint32_t end_position = 0;
};

class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  // Records one occurrence of `term` (complete bytes) in `doc` at
  // `position`, and returns the term's id.
  virtual UnorderedTermId subscribe(uint32_t doc, uint32_t position, const Term& term,
                                    PostingsWriterArena& context) = 0;
  // Replays the field's terms, sorted by their bytes, into `serializer`.
  virtual IoResult<void> serialize(std::span<const TermHashMap::Entry> terms, const OldToNewDocIds* mapping,
                                   const PostingsWriterArena& context, FieldSerializer& serializer) const = 0;
  // Indexes every token of `stream`. `term_buffer` holds, on entry, the
  // prefix every term of the value starts with; it holds it again on return.
  virtual void index_text(uint32_t doc, TokenStream& stream, Term& term_buffer, PostingsWriterArena& context,
                          IndexingPosition& indexing_position) = 0;
  virtual uint64_t total_num_tokens() const = 0;
};

// The writer for a field entry: document ids only for every field but text
// and JSON fields indexed with frequencies or positions.
std::unique_ptr<PostingsWriter> choose_postings_writer(const FieldEntry& field_entry);

}  // namespace korvane
