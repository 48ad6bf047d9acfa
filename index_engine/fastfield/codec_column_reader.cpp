/*
 * Opens a column by its leading id byte and afterwards hides which codec holds it. The opened
 * reader sits in a variant, and lookups go through `std::visit` after a bounds check against the
 * count taken at construction. Whether a column is long enough for a segment is a separate test,
 * since opening knows nothing of the number of documents.
 */
#include "index_engine/fastfield/codec_column_reader.h"

#include <string>

#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

// Passes a codec's open error on unchanged, or lets `make` put the reader into the variant; each
// codec has its own `Result` type, hence the template.
template <class Reader>
Result<CodecColumnReader> wrap(Result<Reader> reader, auto make) {
  if (!reader) return std::unexpected(reader.error());
  return make(std::move(*reader));
}

// These overloads give the constructor one name for the count, which the codecs expose under
// different names.
uint64_t count_of(const BitpackedReader& reader) { return reader.num_vals(); }
uint64_t count_of(const LinearInterpolReader& reader) { return reader.num_vals(); }
uint64_t count_of(const MultiLinearInterpolReader& reader) { return reader.value_count(); }

}  // namespace

Result<CodecColumnReader> CodecColumnReader::open(const FileSlice& slot) {
  auto bytes = slot.read_bytes();
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  if (bytes->is_empty()) return std::unexpected(DataCorruption::comment_only("empty fast field column"));
  // Taking the id off the front leaves `bytes` at the codec's own data, which the branches below
  // hand on.
  const uint8_t id = bytes->read_u8();
  const auto make = [](auto reader) { return CodecColumnReader(Codec(std::move(reader))); };
  switch (id) {
    case static_cast<uint8_t>(FastFieldCodecId::Bitpacked): return wrap(BitpackedReader::open(*bytes), make);
    case static_cast<uint8_t>(FastFieldCodecId::LinearInterpol): return wrap(LinearInterpolReader::open(*bytes), make);
    case static_cast<uint8_t>(FastFieldCodecId::MultiLinearInterpol):
      return wrap(MultiLinearInterpolReader::open(*bytes), make);
    default:
      return std::unexpected(DataCorruption::comment_only(
          "unknown fastfield id " + std::to_string(id) + ". Data corrupted or using old korvane version."));
  }
}

uint64_t CodecColumnReader::get_val(uint64_t position) const {
  check(position < num_vals(), "assertion failed: position within the fast field column");
  return std::visit([&](const auto& reader) { return reader.get(position); }, codec_);
}

void CodecColumnReader::get_range(uint64_t first, std::span<uint64_t> out) const {
  // An empty request is accepted at any `first`, even one past the end.
  if (out.empty()) return;
  // Written as a subtraction so that first + size cannot overflow; the left test keeps the
  // subtraction from going below 0. With 10 values and first 8, at most 2 fit.
  check(first < num_vals() && out.size() <= num_vals() - first,
        "assertion failed: range within the fast field column");
  // This codec has a range read of its own; the other two are read value by value.
  if (const auto* multi = std::get_if<MultiLinearInterpolReader>(&codec_)) {
    multi->get_range(first, out);
    return;
  }
  std::visit(
      [&](const auto& reader) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = reader.get(first + i);
      },
      codec_);
}

uint64_t CodecColumnReader::min_value() const {
  return std::visit([](const auto& reader) { return reader.min_value(); }, codec_);
}

uint64_t CodecColumnReader::max_value() const {
  return std::visit([](const auto& reader) { return reader.max_value(); }, codec_);
}

// The count is read from the member `codec_`, not the moved-from parameter, which relies on
// `codec_` being declared before `num_vals_`.
CodecColumnReader::CodecColumnReader(Codec codec)
    : codec_(std::move(codec)), num_vals_(std::visit([](const auto& reader) { return count_of(reader); }, codec_)) {}

FastFieldCodecId CodecColumnReader::codec() const {
  // Depends on the variant listing its readers in id order, starting at id 1; reordering `Codec`
  // would report wrong codecs.
  return static_cast<FastFieldCodecId>(codec_.index() + 1);
}

Result<void> check_column_covers(const CodecColumnReader& column, uint64_t num_docs) {
  // Surplus values are accepted, because a Bitpacked column may report a few more than were
  // written.
  if (column.num_vals() >= num_docs) return {};
  return std::unexpected(DataCorruption::comment_only("fast field column of " + std::to_string(column.num_vals()) +
                                                      " values for " + std::to_string(num_docs) + " documents"));
}

}  // namespace korvane
