// JSON-object fields: every leaf of a document's JSON objects becomes a term
// of the field whose bytes carry the path of keys leading to it:
//   field id (4, big-endian) | 'j' | key | 0x01 | key ... | 0x00 | type | value
// The type byte is 's' (the value is a token's text), 'u', 'i', 'f' or 'd'
// (8 big-endian bytes in the order-preserving forms of terms). Keys are
// written as they are; nothing is escaped.
//
// `JsonTermWriter` builds these terms in the segment writer's one term
// buffer, growing and cutting it as the walk goes down and up the objects,
// so the walk allocates no term.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/postings/postings_writer.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/schema/date_time.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/term.h"
#include "index_engine/tokenizer/text_analyzer.h"

namespace korvane {

class JsonTermWriter {
 public:
  // Cuts `term` back to its field header and makes it a JSON term at the top
  // level. `term` must outlive the writer.
  static JsonTermWriter wrap(Term& term);

  void push_path_segment(std::string_view key);
  // Every pop follows its push; popping the top level stops the process.
  void pop_path_segment();
  // Ends the path (its last separator becomes 0x00) and appends `type`.
  void close_path_and_set_type(Type type);
  void set_fast_value_u64(uint64_t value);
  void set_fast_value_i64(int64_t value);
  void set_fast_value_f64(double value);
  // Whole seconds, rounded down.
  void set_fast_value_date(DateTime value);

  const Term& term() const { return *term_; }

 private:
  explicit JsonTermWriter(Term& term);
  void cut_to_path_end();
  void set_last_byte(uint8_t byte);
  void append_u64(uint64_t encoded);

  Term* term_;
  // The term length after the header and after each pushed segment's
  // separator; never empty.
  std::vector<size_t> path_stack_;
};

// Indexes the values of one JSON-object field of document `doc` (in document
// order) through the field's postings writer. `term_buffer` holds the
// field's header on entry and again on return. Text leaves go through
// `analyzer`; the text leaves under one path continue one position sequence
// within the call. A value that is not a JSON object stops the walk with the
// schema error naming `field_name`.
Result<void> index_json_values(uint32_t doc, std::span<const FieldValue* const> values, std::string_view field_name,
                               const TextAnalyzer& analyzer, Term& term_buffer, PostingsWriter& postings_writer,
                               PostingsWriterArena& context);

}  // namespace korvane
