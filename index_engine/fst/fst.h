// An opened transducer: maps byte-string keys to unsigned 64-bit outputs by
// walking nodes decoded in place from its bytes (typically memory-mapped).
// Opening checks only the length, the version and the root address; nodes
// are checked as they are decoded, so lookups and streams over damaged bytes
// fail with `Format` instead of reading outside the bytes. A lookup
// allocates nothing. Immutable and cheap to copy; the bytes are shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/common/owned_bytes.h"
#include "index_engine/fst/fst_error.h"
#include "index_engine/fst/node.h"

namespace korvane::fst {

class FstStreamBuilder;

class Fst {
 public:
  static FstResult<Fst> open(OwnedBytes bytes);

  // The output of `key`, or none when it is not a key.
  FstResult<std::optional<uint64_t>> get(std::span<const uint8_t> key) const;

  // Number of keys.
  uint64_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  // The word the creator stored at offset 8.
  uint64_t type() const { return ty_; }
  uint64_t version() const { return version_; }
  CompiledAddr root_addr() const { return root_addr_; }
  const OwnedBytes& as_bytes() const { return bytes_; }

  // Every key between two bounds, both open at first.
  FstStreamBuilder range() const;

  FstResult<Node> node(CompiledAddr addr) const { return Node::decode(bytes_.as_slice(), version_, addr); }
  FstResult<Node> root() const { return node(root_addr_); }
  // Decodes in place; false for damaged bytes.
  [[nodiscard]] bool load_node(CompiledAddr addr, Node& node) const {
    return node.load(bytes_.as_slice(), version_, addr);
  }

 private:
  Fst(OwnedBytes bytes, uint64_t version, uint64_t ty, CompiledAddr root, uint64_t len)
      : bytes_(std::move(bytes)), version_(version), ty_(ty), root_addr_(root), len_(len) {}

  OwnedBytes bytes_;
  uint64_t version_;
  uint64_t ty_;
  CompiledAddr root_addr_;
  uint64_t len_;
};

}  // namespace korvane::fst
