/*
 * Writes the footer as fixed-width bytes and, on opening, cuts it off the body so that the caller
 * gets the slice of blocks and skip index with it. The offset is passed on unchecked;
 * `StoreReader::open` compares it with that slice before splitting there.
 */
#include "index_engine/store/doc_store_footer.h"

#include <string>

#include "index_engine/common/vint.h"

namespace korvane {

void DocStoreFooter::serialize(std::vector<uint8_t>& out) const {
  write_u64_le(offset, out);
  write_u8(static_cast<uint8_t>(compressor), out);
  // 8 + 1 + 15 bytes must stay equal to `kSizeInBytes`.
  out.insert(out.end(), 15, 0);
}

IoResult<std::pair<DocStoreFooter, FileSlice>> DocStoreFooter::open(const FileSlice& body) {
  // Keeps the subtraction in the split below from wrapping.
  if (body.len() < kSizeInBytes) {
    return std::unexpected(
        IoError(IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=" +
                                                std::to_string(body.len()) + ")."));
  }
  auto [rest, footer_slice] = body.split(body.len() - kSizeInBytes);
  auto bytes = footer_slice.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  const uint64_t offset = load_u64_le(bytes->data());
  const uint8_t id = (*bytes)[8];
  const auto compressor = compressor_from_id(id);
  if (!compressor) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "unknown compressor id " + std::to_string(id)));
  }
  return std::pair{DocStoreFooter{offset, *compressor}, rest};
}

}  // namespace korvane
