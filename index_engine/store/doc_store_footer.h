// The 24 bytes that end a document store's body (before the common file
// footer): u64 LE offset of the skip index (= total size of the blocks),
// u8 compressor id, 15 reserved bytes written as 0 and ignored on reading.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "index_engine/directory/file_slice.h"
#include "index_engine/store/compressor.h"

namespace korvane {

struct DocStoreFooter {
  static constexpr size_t kSizeInBytes = 24;

  uint64_t offset = 0;
  Compressor compressor = Compressor::None;

  void serialize(std::vector<uint8_t>& out) const;

  // The footer and the slice in front of it. A body shorter than the footer
  // fails with UnexpectedEof, an unknown compressor id with InvalidData.
  static IoResult<std::pair<DocStoreFooter, FileSlice>> open(const FileSlice& body);

  bool operator==(const DocStoreFooter&) const = default;
};

}  // namespace korvane
