// Writes one field's term dictionary: a transducer from each term's value
// bytes to its ordinal, then the term info store, then the store's length
// as u64. Terms come in strictly increasing byte order, each key followed by
// its term info.
#pragma once

#include <cstdint>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"
#include "index_engine/fst/fst_builder.h"
#include "index_engine/termdict/term_info_store.h"

namespace korvane {

class TermDictionaryBuilder {
 public:
  // Starts the transducer (type word 0) on `writer`, which must outlive the
  // builder.
  static IoResult<TermDictionaryBuilder> create(Writer& writer);

  // Inserts the next term's key with the next ordinal. A key out of order
  // fails with an I/O error carrying the transducer's text, and the ordinal
  // is not used up.
  IoResult<void> insert_key(std::span<const uint8_t> key);
  // The term info of the key just inserted.
  IoResult<void> insert_value(const TermInfo& info);

  // Writes the rest of the dictionary and flushes the writer.
  IoResult<void> finish() &&;

 private:
  TermDictionaryBuilder(Writer& writer, fst::FstBuilder fst_builder)
      : writer_(&writer), fst_builder_(std::move(fst_builder)) {}

  Writer* writer_;
  fst::FstBuilder fst_builder_;
  TermInfoStoreWriter term_info_store_;
  TermOrdinal next_ord_ = 0;
};

// The I/O error that carries a transducer error out of the dictionary.
IoError fst_error_to_io(const fst::FstError& error);

}  // namespace korvane
