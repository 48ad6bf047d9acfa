#include "index_engine/fieldnorm/fieldnorm_reader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {
namespace {

uint8_t smallest_byte(std::span<const uint8_t> bytes) {
  uint8_t smallest = 0xFF;
  size_t i = 0;
#if defined(__SSE2__)
  // Slots hold a byte per document, a million for a large segment.
  __m128i lanes = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 16 <= bytes.size(); i += 16) {
    lanes = _mm_min_epu8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i)));
  }
  alignas(16) uint8_t lane_bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane_bytes), lanes);
  for (const uint8_t b : lane_bytes) smallest = std::min(smallest, b);
#endif
  for (; i < bytes.size(); ++i) smallest = std::min(smallest, bytes[i]);
  return smallest;
}

}  // namespace

FieldNormReader FieldNormReader::constant(uint32_t num_docs, uint32_t fieldnorm) {
  return FieldNormReader(num_docs, fieldnorm_to_id(fieldnorm));
}

uint8_t FieldNormReader::min_fieldnorm_id() const {
  if (is_constant_) return constant_id_;
  if (min_id_cache_) {
    const int known = min_id_cache_->load(std::memory_order_relaxed);
    if (known >= 0) return static_cast<uint8_t>(known);
  }
  // An empty slot has no document to bound; id 0 bounds every length.
  const uint8_t smallest = ids_.len() == 0 ? 0 : smallest_byte(ids_.as_slice());
  if (min_id_cache_) min_id_cache_->store(smallest, std::memory_order_relaxed);
  return smallest;
}

}  // namespace korvane
