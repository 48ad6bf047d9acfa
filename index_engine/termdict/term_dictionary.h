// One field's term dictionary, opened in place from its bytes (one slot of
// the segment's term file): looks a term's value bytes up to its ordinal and
// term info, gives the term info of an ordinal, and streams term ranges in
// byte order (term_streamer.h).
//
// Layout: the transducer (type word 0, output = ordinal), the term info
// store, the store's length s as u64. Opening reads only the footer, the
// transducer's header and footer and the store's header; damaged bytes met
// then or later are `DataCorruption` (the format has no checksum). Cheap to
// copy; copies share the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fst/fst.h"
#include "index_engine/termdict/term_info_store.h"

namespace korvane {

class TermStreamer;
class TermStreamerBuilder;

class TermDictionary {
 public:
  static Result<TermDictionary> open(const FileSlice& file);
  // A dictionary without terms (opened from an image built once).
  static TermDictionary empty();

  uint64_t num_terms() const { return term_info_store_.num_terms(); }

  Result<std::optional<TermOrdinal>> term_ord(std::span<const uint8_t> key) const;
  Result<std::optional<TermInfo>> get(std::span<const uint8_t> key) const;
  // `ord` must be below num_terms(); anything else is `DataCorruption`.
  Result<TermInfo> term_info_from_ord(TermOrdinal ord) const { return term_info_store_.get(ord); }

  // The terms between two bounds, both open at first.
  TermStreamerBuilder range() const;
  // Every term.
  Result<TermStreamer> stream() const;

  const fst::Fst& fst() const { return fst_; }

 private:
  TermDictionary(fst::Fst fst, TermInfoStore store) : fst_(std::move(fst)), term_info_store_(std::move(store)) {}

  fst::Fst fst_;
  TermInfoStore term_info_store_;
};

// A transducer error met while reading a dictionary.
DataCorruption fst_corruption(const fst::FstError& error);

}  // namespace korvane
