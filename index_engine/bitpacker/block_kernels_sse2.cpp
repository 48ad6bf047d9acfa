// SSE2 block kernels. One 128-bit register holds the same word of all four
// lanes, so the four lanes are packed and unpacked together; every width has
// its own fully unrolled routine whose shifts and loads are compile-time
// constants. Sorted forms fuse the differences (packing) and the running
// sums (unpacking) into the same pass.
#include "index_engine/bitpacker/block_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <utility>

namespace korvane {
namespace {

inline __m128i load(const uint8_t* in, int word) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * word));
}

inline void store(uint8_t* out, int word, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * word), v); }

inline __m128i load_values(const uint32_t* in, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k)); }

inline void store_values(uint32_t* out, int k, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), v);
}

template <int B>
inline __m128i mask_of() {
  if constexpr (B == 32) {
    return _mm_set1_epi32(-1);
  } else {
    return _mm_set1_epi32(static_cast<int>((uint32_t{1} << B) - 1));
  }
}

// Running sums of the four values, plus the last running sum before them.
inline __m128i prefix_sum(__m128i deltas, __m128i previous) {
  __m128i v = _mm_add_epi32(deltas, _mm_slli_si128(deltas, 4));
  v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
  return _mm_add_epi32(v, _mm_shuffle_epi32(previous, 0xFF));
}

// Differences of the four values from their predecessors; the first one's
// predecessor is the last value of `previous`.
inline __m128i deltas_of(__m128i current, __m128i previous) {
  return _mm_sub_epi32(current, _mm_or_si128(_mm_slli_si128(current, 4), _mm_srli_si128(previous, 12)));
}

// Unpacking: value group K (the K-th value of every lane) starts at bit K·B
// of the lane streams. `word` holds the stream word where it starts.
template <int B, int K, class Sink>
inline void unpack_group(const uint8_t* in, __m128i& word, __m128i mask, Sink& sink) {
  constexpr int shift = (K * B) % 32;
  constexpr int index = (K * B) / 32;
  __m128i v = _mm_srli_epi32(word, shift);
  if constexpr (shift + B > 32) {
    word = load(in, index + 1);
    v = _mm_or_si128(v, _mm_slli_epi32(word, 32 - shift));
  } else if constexpr (shift + B == 32 && index + 1 < B) {
    word = load(in, index + 1);
  }
  if constexpr (B < 32) v = _mm_and_si128(v, mask);
  sink(K, v);
}

template <int B, class Sink>
inline void unpack_groups(const uint8_t* in, Sink&& sink) {
  const __m128i mask = mask_of<B>();
  __m128i word = load(in, 0);
  [&]<int... K>(std::integer_sequence<int, K...>) {
    (unpack_group<B, K>(in, word, mask, sink), ...);
  }(std::make_integer_sequence<int, 32>{});
}

// Packing: group K is ORed into the pending words at bit K·B; a finished
// word goes out and the bits that did not fit start the next one.
template <int B, int K>
inline void pack_group(uint8_t* out, __m128i& pending, __m128i v) {
  constexpr int shift = (K * B) % 32;
  constexpr int index = (K * B) / 32;
  if constexpr (B < 32) v = _mm_and_si128(v, mask_of<B>());
  pending = shift == 0 ? v : _mm_or_si128(pending, _mm_slli_epi32(v, shift));
  if constexpr (shift + B >= 32) {
    store(out, index, pending);
    if constexpr (shift + B > 32) pending = _mm_srli_epi32(v, 32 - shift);
  }
}

template <int B, class Source>
inline void pack_groups(uint8_t* out, Source&& source) {
  __m128i pending = _mm_setzero_si128();
  [&]<int... K>(std::integer_sequence<int, K...>) {
    (pack_group<B, K>(out, pending, source(K)), ...);
  }(std::make_integer_sequence<int, 32>{});
}

template <int B>
void unpack(const uint8_t* in, uint32_t* out) {
  if constexpr (B == 0) {
    for (int k = 0; k < 32; ++k) store_values(out, k, _mm_setzero_si128());
  } else {
    unpack_groups<B>(in, [out](int k, __m128i v) { store_values(out, k, v); });
  }
}

template <int B>
void unpack_sorted(uint32_t initial, const uint8_t* in, uint32_t* out) {
  __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
  if constexpr (B == 0) {
    for (int k = 0; k < 32; ++k) store_values(out, k, previous);
  } else {
    unpack_groups<B>(in, [out, &previous](int k, __m128i v) {
      previous = prefix_sum(v, previous);
      store_values(out, k, previous);
    });
  }
}

template <int B>
void pack(const uint32_t* in, uint8_t* out) {
  if constexpr (B > 0) pack_groups<B>(out, [in](int k) { return load_values(in, k); });
}

template <int B>
void pack_sorted(uint32_t initial, const uint32_t* in, uint8_t* out) {
  if constexpr (B > 0) {
    __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
    pack_groups<B>(out, [in, &previous](int k) {
      const __m128i current = load_values(in, k);
      const __m128i d = deltas_of(current, previous);
      previous = current;
      return d;
    });
  }
}

uint32_t horizontal_or(__m128i v) {
  v = _mm_or_si128(v, _mm_srli_si128(v, 8));
  v = _mm_or_si128(v, _mm_srli_si128(v, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

uint32_t or_all(const uint32_t* in) {
  __m128i acc = _mm_setzero_si128();
  for (int k = 0; k < 32; ++k) acc = _mm_or_si128(acc, load_values(in, k));
  return horizontal_or(acc);
}

uint32_t or_deltas(uint32_t initial, const uint32_t* in) {
  __m128i acc = _mm_setzero_si128();
  __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
  for (int k = 0; k < 32; ++k) {
    const __m128i current = load_values(in, k);
    acc = _mm_or_si128(acc, deltas_of(current, previous));
    previous = current;
  }
  return horizontal_or(acc);
}

template <int... B>
BlockKernels make_kernels(std::integer_sequence<int, B...>) {
  return BlockKernels{"sse2", &or_all, &or_deltas, {&pack<B>...}, {&unpack<B>...}, {&pack_sorted<B>...},
                      {&unpack_sorted<B>...}};
}

}  // namespace

const BlockKernels* sse2_block_kernels() {
  static const BlockKernels kernels = make_kernels(std::make_integer_sequence<int, 33>{});
  return &kernels;
}

}  // namespace korvane

#else

namespace korvane {
const BlockKernels* sse2_block_kernels() { return nullptr; }
}  // namespace korvane

#endif
