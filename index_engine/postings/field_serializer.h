// Writes one field's terms, postings and positions. Terms come in dictionary
// order; for each: `new_term`, `write_doc` for each of its documents in
// increasing order, `close_term`; finally `close`.
//
// A term's postings in the field's postings body:
//   only when doc freq ≥ 128: VInt (u64) skip length, then one skip entry per
//     full block (see skip.h);
//   the full blocks: packed document gaps (sorted packing from the previous
//     full block's last document, 0 for the first), then, when the field
//     records frequencies, the packed frequencies;
//   the tail (doc freq mod 128 documents): each document's gap as a VInt,
//     then, with frequencies, each frequency as a VInt.
// A term's skip data and blocks are collected in memory and written when it
// closes, skip data first, so readers can step over blocks undecoded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/bitpacker/block_codec.h"
#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"
#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/postings/position_serializer.h"
#include "index_engine/schema/field_options.h"
#include "index_engine/termdict/term_dictionary_builder.h"
#include "index_engine/termdict/term_info.h"

namespace korvane {

class FieldSerializer {
 public:
  // Writes the postings slot's header (`total_num_tokens` u64) and starts
  // the field's dictionary on `term_write`. `positions_write` is used only
  // when `mode` is position. All three writers must outlive the serializer.
  static IoResult<FieldSerializer> create(Writer& term_write, Writer& postings_write, Writer& positions_write,
                                          IndexRecordOption mode, uint64_t total_num_tokens,
                                          std::optional<FieldNormReader> fieldnorm_reader);

  FieldSerializer(FieldSerializer&&) noexcept = default;

  // `term_value` is the term without its 5-byte field and type header.
  // `term_doc_freq` (0 when unknown) is not needed: the block bounds are
  // raw norms and frequencies, valid whatever the term's weight.
  IoResult<TermOrdinal> new_term(std::span<const uint8_t> term_value, uint32_t term_doc_freq);
  // With mode position, `position_deltas` holds `term_freq` values.
  void write_doc(uint32_t doc, uint32_t term_freq, std::span<const uint32_t> position_deltas);
  IoResult<void> close_term();
  IoResult<void> close() &&;

 private:
  FieldSerializer(Writer& postings_write, TermDictionaryBuilder dictionary, IndexRecordOption mode,
                  std::optional<FieldNormReader> fieldnorm_reader, std::optional<PositionSerializer> positions);

  void encode_block();
  // The block's smallest fieldnorm id and largest term frequency: a bound
  // of every document's score in the block.
  std::pair<uint8_t, uint32_t> block_max() const;
  void encode_tail();

  Writer* postings_write_;
  TermDictionaryBuilder dictionary_;
  IndexRecordOption mode_;
  std::optional<FieldNormReader> fieldnorm_reader_;
  std::optional<PositionSerializer> positions_;

  std::array<uint32_t, kBlockLen> docs_{};
  std::array<uint32_t, kBlockLen> term_freqs_{};
  size_t block_len_ = 0;
  uint32_t last_encoded_doc_ = 0;
  std::vector<uint8_t> postings_buffer_;
  std::vector<uint8_t> skip_buffer_;
  // Whether the open term's blocks carry a score bound: frequencies are
  // recorded and the field has norms for at least one document. The bound
  // is made of raw norms and frequencies, so no weight is computed here.
  bool scored_term_ = false;

  TermInfo term_info_;
  bool term_open_ = false;
  uint64_t num_terms_ = 0;
  uint64_t postings_written_ = 0;
};

}  // namespace korvane
