/*
 * Keeps the path of the latest key open and compiles the part that a new key does not share,
 * deepest node first, because a node can be stored only once its children have addresses. An
 * insertion checks the order, settles the shared prefix, compiles the old tail and then adds the
 * new suffix. Encoded nodes gather in a buffer that counts as written, so addresses are known
 * before the bytes reach the writer. Finishing compiles what is left and appends the footer.
 */
#include "index_engine/fst/fst_builder.h"

#include <algorithm>
#include <compare>

#include "index_engine/common/vint.h"
#include "index_engine/fst/node_writer.h"

namespace korvane::fst {
namespace {

// Tested after a node is encoded, so the buffer can grow past this by part of one node.
constexpr size_t kPendingFlushBytes = 64 * 1024;

}  // namespace

FstBuilder::FstBuilder(Writer& writer) : out_(ByteCountingWriter::borrowing(writer)) {}

IoResult<FstBuilder> FstBuilder::create(Writer& writer, uint64_t type) {
  FstBuilder builder(writer);
  std::vector<uint8_t> header;
  write_u64_le(kVersion, header);
  write_u64_le(type, header);
  if (auto written = builder.out_.write_all(header); !written) return std::unexpected(written.error());
  return builder;
}

FstResult<void> FstBuilder::check_order(std::span<const uint8_t> key) const {
  // An empty last key is a real key, so a flag, not emptiness, tells whether there was one.
  if (!has_last_key_) return {};
  const auto order = std::lexicographical_compare_three_way(key.begin(), key.end(), last_key_.begin(),
                                                            last_key_.end());
  if (order == std::strong_ordering::equal) return std::unexpected(FstError::duplicate_key(key));
  if (order == std::strong_ordering::less) return std::unexpected(FstError::out_of_order(last_key_, key));
  return {};
}

FstResult<void> FstBuilder::insert(std::span<const uint8_t> key, uint64_t output) {
  if (auto ordered = check_order(key); !ordered) return ordered;
  last_key_.assign(key.begin(), key.end());
  has_last_key_ = true;
  if (key.empty()) {
    // The empty key sorts before all others and passes the order check only as the first key, so
    // the count is exactly 1.
    len_ = 1;
    unfinished_.set_root_output(output);
    return {};
  }
  const auto [prefix_len, rest] = unfinished_.find_common_prefix_and_set_output(key, output);
  ++len_;
  if (auto compiled = compile_from(prefix_len); !compiled) return compiled;
  unfinished_.add_suffix(key.subspan(prefix_len), rest);
  return {};
}

FstResult<void> FstBuilder::compile_from(size_t p) {
  // No child has been compiled yet in the first round; later rounds hand each child's address to
  // its parent.
  CompiledAddr addr = kNoneAddress;
  // With four open nodes and p of 2, one node is popped and three stay open.
  while (p + 1 < unfinished_.len()) {
    const BuilderNode& node = addr == kNoneAddress ? unfinished_.pop_empty() : unfinished_.pop_freeze(addr);
    auto compiled = compile(node);
    if (!compiled) return std::unexpected(compiled.error());
    addr = *compiled;
  }
  unfinished_.top_last_freeze(addr);
  return {};
}

FstResult<CompiledAddr> FstBuilder::compile(const BuilderNode& node) {
  if (node.is_final && node.trans.empty() && node.final_output == 0) return kEmptyAddress;
  const Registry::Entry entry = registry_.find(node);
  if (entry.found) return entry.addr;
  encode_node(node, bytes_written(), last_addr_, pending_);
  // A node's address is that of its state byte, the last one encoded: five bytes starting at 16
  // give address 20.
  last_addr_ = bytes_written() - 1;
  registry_.set_address(entry.cell, last_addr_);
  if (pending_.size() >= kPendingFlushBytes) {
    if (auto flushed = flush_pending(); !flushed) return std::unexpected(flushed.error());
  }
  return last_addr_;
}

FstResult<void> FstBuilder::flush_pending() {
  if (auto written = out_.write_all(pending_); !written) return std::unexpected(FstError::io(written.error()));
  pending_.clear();
  return {};
}

FstResult<void> FstBuilder::finish() && {
  if (auto compiled = compile_from(0); !compiled) return compiled;
  auto root_addr = compile(unfinished_.root());
  if (!root_addr) return std::unexpected(root_addr.error());
  std::vector<uint8_t>& footer = pending_;
  write_u64_le(len_, footer);
  write_u64_le(*root_addr, footer);
  if (auto written = flush_pending(); !written) return written;
  if (auto flushed = out_.flush(); !flushed) return std::unexpected(FstError::io(flushed.error()));
  return {};
}

}  // namespace korvane::fst
