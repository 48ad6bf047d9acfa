/*
 * Walks a range of dictionary terms by pairing an FST walk with term lookups. The FST yields a key
 * and its output, that output is the term's ordinal, and the dictionary turns the ordinal into a
 * TermInfo. The builder passes its bounds to the FST range, and its stream gets a copy of the
 * dictionary.
 */
#include "index_engine/termdict/term_streamer.h"

namespace korvane {

TermStreamer::TermStreamer(TermDictionary dictionary, fst::FstStream stream)
    : dictionary_(std::move(dictionary)), stream_(std::move(stream)) {
  key_.reserve(100);
}

Result<bool> TermStreamer::advance() {
  auto advanced = stream_.advance();
  if (!advanced) return std::unexpected(fst_corruption(advanced.error()));
  // At the end the key, ordinal and info keep the last term's values.
  if (!*advanced) return false;
  const std::span<const uint8_t> key = stream_.key();
  key_.assign(key.begin(), key.end());
  term_ord_ = stream_.output();
  auto info = dictionary_.term_info_from_ord(term_ord_);
  if (!info) return std::unexpected(info.error());
  term_info_ = *info;
  return true;
}

TermStreamerBuilder& TermStreamerBuilder::ge(std::span<const uint8_t> key) {
  fst_range_.ge(key);
  return *this;
}

TermStreamerBuilder& TermStreamerBuilder::gt(std::span<const uint8_t> key) {
  fst_range_.gt(key);
  return *this;
}

TermStreamerBuilder& TermStreamerBuilder::le(std::span<const uint8_t> key) {
  fst_range_.le(key);
  return *this;
}

TermStreamerBuilder& TermStreamerBuilder::lt(std::span<const uint8_t> key) {
  fst_range_.lt(key);
  return *this;
}

Result<TermStreamer> TermStreamerBuilder::into_stream() const {
  auto stream = fst_range_.into_stream();
  if (!stream) return std::unexpected(fst_corruption(stream.error()));
  return TermStreamer(dictionary_, std::move(*stream));
}

}  // namespace korvane
