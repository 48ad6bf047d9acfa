/*
 * Keys go to a transducer builder on the writer, while term infos collect in memory until finish()
 * appends them and their length. Only call order links an info to its key, so each insert_key()
 * needs one insert_value() before the next key.
 */
#include "index_engine/termdict/term_dictionary_builder.h"

namespace korvane {

IoError fst_error_to_io(const fst::FstError& error) {
  if (error.kind() == fst::FstError::Kind::Io) return error.io_error();
  return IoError(IoErrorKind::Other, error.text());
}

IoResult<TermDictionaryBuilder> TermDictionaryBuilder::create(Writer& writer) {
  auto fst_builder = fst::FstBuilder::create(writer, 0);
  if (!fst_builder) return std::unexpected(fst_builder.error());
  return TermDictionaryBuilder(writer, std::move(*fst_builder));
}

IoResult<void> TermDictionaryBuilder::insert_key(std::span<const uint8_t> key) {
  if (auto inserted = fst_builder_.insert(key, next_ord_); !inserted) {
    return std::unexpected(fst_error_to_io(inserted.error()));
  }
  ++next_ord_;
  return {};
}

IoResult<void> TermDictionaryBuilder::insert_value(const TermInfo& info) {
  term_info_store_.write_term_info(info);
  return {};
}

IoResult<void> TermDictionaryBuilder::finish() && {
  if (auto finished = std::move(fst_builder_).finish(); !finished) {
    return std::unexpected(fst_error_to_io(finished.error()));
  }
  // The transducer must be complete first: both parts share the writer, and opening takes all
  // bytes ahead of the store as the transducer.
  auto store_len = term_info_store_.serialize(*writer_);
  if (!store_len) return std::unexpected(store_len.error());
  std::vector<uint8_t> footer;
  write_u64_le(*store_len, footer);
  if (auto written = writer_->write_all(footer); !written) return written;
  return writer_->flush();
}

}  // namespace korvane
