// Builds a transducer from keys given in strictly increasing byte order,
// each with an unsigned 64-bit output, and streams it to a writer: a node is
// written as soon as no later key can change it, equal suffixes share one
// node where the registry still remembers it, and outputs are pushed toward
// the root so that nodes near the leaves mostly carry none.
//
// Memory stays proportional to the longest key plus the fixed registry.
// Addresses count from the transducer's first byte, even when the writer
// already held other bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/common/byte_counting_writer.h"
#include "index_engine/common/writer.h"
#include "index_engine/fst/fst_error.h"
#include "index_engine/fst/registry.h"
#include "index_engine/fst/unfinished_nodes.h"

namespace korvane::fst {

class FstBuilder {
 public:
  // Writes the 16-byte header (version 2, then `type`) to `writer`, which
  // must outlive the builder.
  static IoResult<FstBuilder> create(Writer& writer, uint64_t type);

  // A key equal to or smaller than the previous one fails with
  // `DuplicateKey` or `OutOfOrder` and changes nothing; the builder takes
  // further keys. An `Io` failure leaves the output unusable.
  FstResult<void> insert(std::span<const uint8_t> key, uint64_t output);

  // Writes the remaining nodes, the number of keys and the root address,
  // then flushes the writer.
  FstResult<void> finish() &&;

  // Keys inserted so far.
  uint64_t len() const { return len_; }
  // Bytes written so far.
  uint64_t bytes_written() const { return out_.written_bytes() + pending_.size(); }

 private:
  explicit FstBuilder(Writer& writer);

  FstResult<void> check_order(std::span<const uint8_t> key) const;
  // Writes every node below depth `p` of the path and attaches them to it.
  FstResult<void> compile_from(size_t p);
  // Writes `node` unless it is the empty final node or an equal node was
  // written; returns its address.
  FstResult<CompiledAddr> compile(const BuilderNode& node);
  FstResult<void> flush_pending();

  ByteCountingWriter out_;
  UnfinishedNodes unfinished_;
  Registry registry_;
  std::vector<uint8_t> last_key_;
  bool has_last_key_ = false;
  CompiledAddr last_addr_ = kNoneAddress;
  uint64_t len_ = 0;
  // Nodes encoded but not yet handed to `out_`: most nodes are a few bytes,
  // so they go out in batches rather than one write each.
  std::vector<uint8_t> pending_;
};

}  // namespace korvane::fst
