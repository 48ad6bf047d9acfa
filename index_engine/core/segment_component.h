// The kinds of file one segment is made of. Each file is named by the
// segment id's 32-digit form followed by the kind's suffix; the delete
// file's suffix carries the opstamp up to which its deletes are applied, so
// that each advance of the deletes writes a new file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane {

enum class SegmentComponent : uint8_t {
  Postings = 0,   // ".idx"
  Positions = 1,  // ".pos"
  FastFields = 2, // ".fast"
  FieldNorms = 3, // ".fieldnorm"
  Terms = 4,      // ".term"
  Store = 5,      // ".store"
  TempStore = 6,  // ".store.temp": the store in arrival order of a sorted index
  Delete = 7,     // "." + delete opstamp + ".del"
};

inline constexpr std::array<SegmentComponent, 8> kAllSegmentComponents = {
    SegmentComponent::Postings,   SegmentComponent::Positions, SegmentComponent::FastFields,
    SegmentComponent::FieldNorms, SegmentComponent::Terms,     SegmentComponent::Store,
    SegmentComponent::TempStore,  SegmentComponent::Delete,
};

}  // namespace korvane
