// A writer that appends to a byte vector it owns: for building small images
// (an empty term dictionary) in memory. It never fails.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "index_engine/common/writer.h"

namespace korvane {

class VecWriter final : public Writer {
 public:
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return {}; }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace korvane
