// Builds transducer bytes in memory for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "index_engine/common/little_endian.h"
#include "index_engine/fst/fst.h"
#include "index_engine/fst/fst_builder.h"
#include "index_engine/fst/vec_writer.h"

namespace korvane::fst::testing {

// The span points into the caller's text without copying, so the text must outlive it. The length
// comes from size(), so zero bytes inside a key are kept.
inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Keys must be sorted; a failing insert fails the test.
inline std::vector<uint8_t> build_fst(const std::vector<std::pair<std::string, uint64_t>>& entries,
                                      uint64_t type = 0) {
  VecWriter out;
  auto builder = FstBuilder::create(out, type);
  EXPECT_TRUE(builder.has_value());
  for (const auto& [key, value] : entries) {
    auto inserted = builder->insert(bytes_of(key), value);
    EXPECT_TRUE(inserted.has_value()) << key << ": " << inserted.error().text();
  }
  // Must run before the buffer is taken, because finishing still writes to out. The builder is
  // moved from and cannot be used afterwards.
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished.has_value());
  return std::move(out).take();
}

inline Fst open_fst(std::vector<uint8_t> bytes) {
  auto fst = Fst::open(OwnedBytes::from_vec(std::move(bytes)));
  EXPECT_TRUE(fst.has_value()) << fst.error().text();
  return *fst;
}

// Reads eight bytes starting at the given offset with no bounds check, so at + 8 must not exceed
// the size; bytes.size() - 8 is the last valid offset.
inline uint64_t u64_at(const std::vector<uint8_t>& bytes, size_t at) { return load_u64_le(bytes.data() + at); }

}  // namespace korvane::fst::testing
