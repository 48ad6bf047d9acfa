// Streams the terms of a dictionary between two bounds in increasing byte
// order: each step gives the term's value bytes, ordinal and term info. The
// key buffer is reused from term to term. `output` is the ordinal again, so
// that the streams of several segments can be merged with `fst::FstUnion`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/fst/fst_stream.h"
#include "index_engine/termdict/term_dictionary.h"

namespace korvane {

class TermStreamer {
 public:
  // Moves to the next term: true when there is one, false at the end.
  // Damaged dictionary bytes are `DataCorruption`.
  Result<bool> advance();

  std::span<const uint8_t> key() const { return key_; }
  TermOrdinal term_ord() const { return term_ord_; }
  const TermInfo& value() const { return term_info_; }
  uint64_t output() const { return term_ord_; }

  const TermDictionary& dictionary() const { return dictionary_; }

 private:
  friend class TermStreamerBuilder;
  TermStreamer(TermDictionary dictionary, fst::FstStream stream);

  TermDictionary dictionary_;
  fst::FstStream stream_;
  std::vector<uint8_t> key_;
  TermOrdinal term_ord_ = 0;
  TermInfo term_info_;
};

class TermStreamerBuilder {
 public:
  explicit TermStreamerBuilder(TermDictionary dictionary)
      : dictionary_(std::move(dictionary)), fst_range_(dictionary_.fst().range()) {}

  // Bounds on the keys; a later call replaces the earlier bound of its side.
  TermStreamerBuilder& ge(std::span<const uint8_t> key);
  TermStreamerBuilder& gt(std::span<const uint8_t> key);
  TermStreamerBuilder& le(std::span<const uint8_t> key);
  TermStreamerBuilder& lt(std::span<const uint8_t> key);

  Result<TermStreamer> into_stream() const;

 private:
  TermDictionary dictionary_;
  fst::FstStreamBuilder fst_range_;
};

}  // namespace korvane
