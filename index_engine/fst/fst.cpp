/*
 * Opens stored transducer bytes and answers exact lookups by walking one node per key byte.
 * Opening takes the version and type from the header and the key count and root address from the
 * footer. A lookup starts at that root and reuses one local node for the whole walk.
 */
#include "index_engine/fst/fst.h"

#include "index_engine/common/little_endian.h"
#include "index_engine/fst/fst_stream.h"

namespace korvane::fst {

FstResult<Fst> Fst::open(OwnedBytes bytes) {
  const size_t n = bytes.len();
  if (n < kHeaderSize + kFooterSize) return std::unexpected(FstError::format());
  const uint8_t* data = bytes.data();
  const uint64_t version = load_u64_le(data);
  if (version != 1 && version != kVersion) return std::unexpected(FstError::version_mismatch(kVersion, version));
  const CompiledAddr root = load_u64_le(data + n - 8);
  // Only a transducer without nodes can have the unwritten empty node as root.
  if (root == kEmptyAddress && n != kHeaderSize + kFooterSize) return std::unexpected(FstError::format());
  const uint64_t len = load_u64_le(data + n - 16);
  const uint64_t ty = load_u64_le(data + 8);
  return Fst(std::move(bytes), version, ty, root, len);
}

FstResult<std::optional<uint64_t>> Fst::get(std::span<const uint8_t> key) const {
  Node node;
  if (!load_node(root_addr_, node)) return std::unexpected(FstError::format());
  uint64_t out = 0;
  for (const uint8_t b : key) {
    const auto found = node.find_input(b);
    if (!found) return std::unexpected(found.error());
    const std::optional<uint32_t> i = *found;
    if (!i) return std::nullopt;
    // The transition is copied out before the load below overwrites the node it came from.
    const Transition t = node.transition(*i);
    out += t.out;
    if (!load_node(t.addr, node)) return std::unexpected(FstError::format());
  }
  if (!node.is_final()) return std::nullopt;
  // Outputs add up along the path: transitions carrying 5 and 2 and a final output of 1 give 8.
  return out + node.final_output();
}

FstStreamBuilder Fst::range() const { return FstStreamBuilder(*this); }

}  // namespace korvane::fst
