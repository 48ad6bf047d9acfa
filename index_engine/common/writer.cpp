/*
 * Builds complete and multi-piece writes on the virtual `write`, which may accept only part of its
 * input.
 */
#include "index_engine/common/writer.h"

namespace korvane {

IoResult<void> Writer::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    auto taken = write(bytes);
    if (!taken) {
      // `bytes` is unchanged here, so the same range is offered again.
      if (taken.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(taken.error());
    }
    // Without this, a sink that accepts nothing would loop forever.
    if (*taken == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(*taken);
  }
  return {};
}

IoResult<void> Writer::write_all(std::string_view text) {
  return write_all(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

IoResult<size_t> Writer::write_vectored(std::span<const std::span<const uint8_t>> pieces) {
  for (std::span<const uint8_t> piece : pieces) {
    if (!piece.empty()) return write(piece);
  }
  // With no bytes to offer, the sink still gets one empty write and decides the result.
  return write(std::span<const uint8_t>());
}

}  // namespace korvane
