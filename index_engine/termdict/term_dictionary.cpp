/*
 * Opening works from the end of the file: the last 8 bytes give the term info store's length,
 * which fixes where the transducer ends and the store begins. A lookup then takes two steps, from
 * key to ordinal in the transducer and from ordinal to term info in the store. Transducer errors
 * become DataCorruption, while file read errors keep their own kind.
 */
#include "index_engine/termdict/term_dictionary.h"

#include "index_engine/common/fatal.h"
#include "index_engine/fst/vec_writer.h"
#include "index_engine/termdict/term_dictionary_builder.h"
#include "index_engine/termdict/term_streamer.h"

namespace korvane {
namespace {

constexpr uint64_t kFooterSize = 8;

OwnedBytes build_empty_image() {
  VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  // The && runs finish() only if the builder was created.
  check(builder.has_value() && std::move(*builder).finish().has_value(),
        "Writing the empty term dictionary in memory failed");
  return OwnedBytes::from_vec(std::move(out).take());
}

}  // namespace

DataCorruption fst_corruption(const fst::FstError& error) {
  return DataCorruption::comment_only("Fst data is corrupted: " + error.debug());
}

Result<TermDictionary> TermDictionary::open(const FileSlice& file) {
  const uint64_t len = file.len();
  if (len < kFooterSize) return std::unexpected(EngineError(unexpected_eof()));
  auto footer = file.read_bytes(len - kFooterSize, len);
  if (!footer) return std::unexpected(EngineError(footer.error()));
  const uint64_t store_len = load_u64_le(footer->data());
  const uint64_t body_len = len - kFooterSize;
  // Checked before the subtraction below, which would otherwise wrap. In a 100-byte file the body
  // is 92 bytes: a store length of 60 puts the transducer at [0, 32) and the store at [32, 92),
  // while 93 is refused.
  if (store_len > body_len) {
    return std::unexpected(DataCorruption::comment_only(
        "Term dictionary footer gives a term info store of " + std::to_string(store_len) + " bytes, but only " +
        std::to_string(body_len) + " bytes precede it"));
  }
  const uint64_t fst_len = body_len - store_len;
  auto fst_bytes = file.read_bytes(0, fst_len);
  if (!fst_bytes) return std::unexpected(EngineError(fst_bytes.error()));
  auto fst = fst::Fst::open(std::move(*fst_bytes));
  if (!fst) return std::unexpected(fst_corruption(fst.error()));
  auto store_bytes = file.read_bytes(fst_len, body_len);
  if (!store_bytes) return std::unexpected(EngineError(store_bytes.error()));
  auto store = TermInfoStore::open(*store_bytes);
  if (!store) return std::unexpected(store.error());
  return TermDictionary(std::move(*fst), std::move(*store));
}

TermDictionary TermDictionary::empty() {
  // Initialised on the first call, once even if several threads arrive together; every call then
  // opens its own dictionary from it.
  static const OwnedBytes image = build_empty_image();
  auto dictionary = open(FileSlice::from_owned_bytes(image));
  check(dictionary.has_value(), "Opening the empty term dictionary failed");
  return std::move(*dictionary);
}

Result<std::optional<TermOrdinal>> TermDictionary::term_ord(std::span<const uint8_t> key) const {
  auto ord = fst_.get(key);
  if (!ord) return std::unexpected(fst_corruption(ord.error()));
  return *ord;
}

Result<std::optional<TermInfo>> TermDictionary::get(std::span<const uint8_t> key) const {
  auto ord = term_ord(key);
  if (!ord) return std::unexpected(ord.error());
  // A key the transducer lacks is an empty result, not an error. A key it does hold, but whose
  // ordinal the store cannot resolve, is an error.
  if (!*ord) return std::nullopt;
  auto info = term_info_from_ord(**ord);
  if (!info) return std::unexpected(info.error());
  return *info;
}

TermStreamerBuilder TermDictionary::range() const { return TermStreamerBuilder(*this); }

Result<TermStreamer> TermDictionary::stream() const { return range().into_stream(); }

}  // namespace korvane
