/*
 * Writes fast-field columns into slots of a composite file, choosing a codec per column from
 * estimated sizes. The choice yields one codec, which is then run over the values; if an
 * interpolating codec refuses them, the column falls back to Bitpacked. Encoded columns start with
 * their codec id, which the reader uses to pick a decoder, while raw slots carry none. A slot is
 * begun on the shared composite writer and filled before the next one is begun.
 */
#include "index_engine/fastfield/fast_field_serializer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/log.h"
#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/fastfield_codecs/linear_interpol.h"
#include "index_engine/fastfield_codecs/multi_linear_interpol.h"
#include "index_engine/fst/vec_writer.h"

namespace korvane {
namespace {

constexpr const char* kFastFieldSerializerLog = "korvane::fastfield::serializer";

// `ratio` is the estimated size relative to plain 64-bit values, so lower is better.
struct Candidate {
  FastFieldCodecId codec;
  float ratio;
};

IoResult<void> write_id(Writer& slot, FastFieldCodecId codec) {
  const uint8_t id = static_cast<uint8_t>(codec);
  return slot.write_all(std::span<const uint8_t>(&id, 1));
}

}  // namespace

const char* codec_name(FastFieldCodecId codec) {
  switch (codec) {
    case FastFieldCodecId::Bitpacked: return "Bitpacked";
    case FastFieldCodecId::LinearInterpol: return "LinearInterpol";
    case FastFieldCodecId::MultiLinearInterpol: return "MultiLinearInterpol";
  }
  // Reached for a value outside the enumeration, which a cast can produce.
  return "Unknown";
}

FastFieldCodecId choose_fast_field_codec(Field field, const ColumnStats& stats, const ColumnValues& values) {
  const uint64_t span = stats.max_value - stats.min_value;
  // A column from 100 to 1100 spans 1000, which takes 10 bits, so its ratio is 10/64, about 0.156.
  std::vector<Candidate> candidates = {
      {FastFieldCodecId::Bitpacked, static_cast<float>(bits_needed(span)) / 64.0f}};
  // Tests that max + span fits in 64 bits without computing the sum, which could wrap. From 0 to
  // 2^63 the sum would be 2^64, so the interpolating codecs are left out.
  const bool line_fits = stats.value_count > 2 && stats.max_value <= std::numeric_limits<uint64_t>::max() - span;
  if (line_fits) {
    candidates.push_back({FastFieldCodecId::LinearInterpol, LinearInterpolCodec::estimate(values, stats)});
    if (stats.value_count >= 5000) {
      candidates.push_back({FastFieldCodecId::MultiLinearInterpol, MultiLinearInterpolCodec::estimate(values, stats)});
    }
  }
  // Has to run before the erase below, which removes the NaN entries this warning names; the first
  // one found is logged.
  const auto broken = std::find_if(candidates.begin(), candidates.end(),
                                   [](const Candidate& c) { return std::isnan(c.ratio); });
  if (broken != candidates.end()) {
    quelto::log::warn(kFastFieldSerializerLog, "broken estimation for fast field codec {}", codec_name(broken->codec));
  }
  // NaN compares false with everything and would break the ordering the sort requires. The largest
  // float marks a codec that gave no estimate.
  std::erase_if(candidates, [](const Candidate& c) {
    return std::isnan(c.ratio) || c.ratio == std::numeric_limits<float>::max();
  });
  // Stability settles ties by insertion order, so Bitpacked wins over an interpolating codec of
  // equal ratio.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.ratio < b.ratio; });
  // Bitpacked's ratio is a finite number, so at least it remains.
  const FastFieldCodecId chosen = candidates.front().codec;
  quelto::log::debug(kFastFieldSerializerLog, "choosing fast field codec {} for field_id {}", codec_name(chosen),
                     field.debug());
  return chosen;
}

IoResult<void> FastFieldSerializer::create_auto_codec_with_idx(Field field, const ColumnStats& stats,
                                                               const ColumnValues& values, uint64_t idx) {
  const FastFieldCodecId chosen = choose_fast_field_codec(field, stats, values);
  Writer& slot = composite_.begin_slot(field.field_id(), idx);
  if (chosen != FastFieldCodecId::Bitpacked) {
    // Encoded in memory first, so that a codec's refusal leaves the slot empty.
    VecWriter column;
    const IoResult<void> encoded = chosen == FastFieldCodecId::LinearInterpol
                                       ? LinearInterpol::serialize(column, stats, values)
                                       : MultiLinearInterpol::serialize(column, stats, values);
    if (encoded) {
      // The id goes to the slot once encoding has succeeded; written earlier, it would stay in
      // front of the Bitpacked id after a fallback.
      if (auto id = write_id(slot, chosen); !id) return id;
      if (auto written = slot.write_all(column.bytes()); !written) return written;
      return composite_.flush();
    }
    // Only `InvalidInput` means the values do not suit the codec. Other errors are passed to the
    // caller instead of being hidden by a fallback.
    if (encoded.error().kind() != IoErrorKind::InvalidInput) return encoded;
  }
  // Shared by columns that chose Bitpacked and those an interpolating codec refused; in both cases
  // nothing has been written to the slot yet.
  if (auto id = write_id(slot, FastFieldCodecId::Bitpacked); !id) return id;
  if (auto written = Bitpacked::serialize(slot, stats, values); !written) return written;
  return composite_.flush();
}

IoResult<BitpackedColumnWriter> FastFieldSerializer::begin_bitpacked_slot(Field field, uint64_t min_value,
                                                                          uint64_t max_value, uint64_t idx) {
  // The qualified name is needed: unqualified, it would find this member function instead of the
  // free one. Note that the index comes before the bounds in the free function.
  return korvane::begin_bitpacked_slot(composite_, field.field_id(), idx, min_value, max_value);
}

Writer& FastFieldSerializer::begin_raw_slot(Field field, uint64_t idx) {
  // The reference points into the composite writer, so it must not outlive this serializer, and
  // the caller flushes after writing.
  return composite_.begin_slot(field.field_id(), idx);
}

}  // namespace korvane
