#include "index_engine/store/store_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "index_engine/common/vint.h"
#include "index_engine/store/doc_store_footer.h"

namespace korvane {
namespace {

// `part`, which lies inside `block`, as a view sharing the block's memory.
OwnedBytes share(const OwnedBytes& block, ByteCursor part) {
  const auto start = static_cast<size_t>(part.data() - block.data());
  return block.slice(start, start + part.size());
}

}  // namespace

IoResult<StoreReader> StoreReader::open(const FileSlice& body, uint32_t num_docs) {
  auto opened = DocStoreFooter::open(body);
  if (!opened) return std::unexpected(opened.error());
  auto& [footer, rest] = *opened;
  if (footer.offset > rest.len()) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "doc store skip index offset " +
                                                                 std::to_string(footer.offset) + " lies beyond the " +
                                                                 std::to_string(rest.len()) + " bytes of the store"));
  }
  auto [data, skip_index_slice] = rest.split(footer.offset);
  auto skip_index_bytes = skip_index_slice.read_bytes();
  if (!skip_index_bytes) return std::unexpected(skip_index_bytes.error());
  auto skip_index = SkipIndex::open(std::move(*skip_index_bytes));
  if (!skip_index) return std::unexpected(skip_index.error());
  return StoreReader(std::move(data), footer.compressor, std::make_shared<const SkipIndex>(std::move(*skip_index)),
                     num_docs);
}

IoResult<OwnedBytes> StoreReader::stored_block(const Checkpoint& checkpoint) const {
  if (checkpoint.byte_start > checkpoint.byte_end || checkpoint.byte_end > data_.len()) {
    return std::unexpected(IoError(IoErrorKind::InvalidData,
                                   "doc store block at bytes [" + std::to_string(checkpoint.byte_start) + ".." +
                                       std::to_string(checkpoint.byte_end) + ") lies beyond the " +
                                       std::to_string(data_.len()) + " bytes of blocks"));
  }
  return data_.read_bytes(checkpoint.byte_start, checkpoint.byte_end);
}

IoResult<OwnedBytes> StoreReader::read_block(const Checkpoint& checkpoint) const {
  if (auto cached = cache_->get(checkpoint.byte_start); cached && cached->complete) return cached->bytes;
  auto stored = stored_block(checkpoint);
  if (!stored) return std::unexpected(stored.error());
  auto raw = decompress_block(compressor_, stored->as_slice());
  if (!raw) return std::unexpected(raw.error());
  OwnedBytes block = OwnedBytes::from_vec(std::move(*raw));
  cache_->put(checkpoint.byte_start, {block, true});
  return block;
}

Result<Document> StoreReader::get(uint32_t doc) const {
  auto bytes = get_document_bytes(doc);
  if (!bytes) return std::unexpected(bytes.error());
  ByteCursor cursor = bytes->as_slice();
  auto document = Document::deserialize(cursor);
  if (!document) return std::unexpected(document.error());
  return std::move(*document);
}

namespace {

// The least a prefix grows by when a document lies beyond it.
constexpr size_t kMinPrefixStep = 256;

// One length of the block's document list at `at`, in the VInt form of
// vint.h; false when the bytes end first or the number runs past 10 bytes.
bool read_length(ByteCursor bytes, size_t& at, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
    const uint8_t byte = bytes[at++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) return true;
  }
  return false;
}

// Why a complete block cannot give document number `skip`, in the words of
// the engine's readers.
IoError block_error(ByteCursor block, uint32_t skip) {
  ByteCursor cursor = block;
  for (uint32_t i = 0; i <= skip; ++i) {
    if (auto read = read_byte_vec_view(cursor); !read) return read.error();
  }
  return IoError(IoErrorKind::InvalidData, "doc store block cannot be read");
}

// Document number `skip` of a block (counted from its first) within the
// block's first bytes `prefix`. A complete block that ends early is an error;
// a prefix that ends early gives none, with `needed` set to the length of
// prefix that would show more.
IoResult<std::optional<ByteCursor>> document_in(ByteCursor prefix, bool complete, uint32_t skip, size_t& needed) {
  size_t at = 0;
  for (uint32_t i = 0;; ++i) {
    uint64_t len = 0;
    if (!read_length(prefix, at, len)) {
      if (complete) return std::unexpected(block_error(prefix, skip));
      // The length may be cut by the prefix's end; a longer prefix tells.
      needed = prefix.size() + kMinPrefixStep;
      return std::nullopt;
    }
    if (len > prefix.size() - at) {
      if (complete) return std::unexpected(block_error(prefix, skip));
      needed = len > SIZE_MAX - at ? SIZE_MAX : at + static_cast<size_t>(len);
      return std::nullopt;
    }
    if (i == skip) return prefix.subspan(at, static_cast<size_t>(len));
    at += static_cast<size_t>(len);
  }
}

// Where document number `skip` of `num_docs` is expected to end, with a
// margin for documents of uneven length.
size_t estimated_end(size_t raw_len, uint32_t skip, uint32_t num_docs) {
  const uint64_t docs = std::max<uint32_t>(num_docs, 1);
  return static_cast<size_t>(raw_len * (static_cast<uint64_t>(skip) + 2) / docs) + raw_len / 32 + kMinPrefixStep;
}

}  // namespace

// A block is decompressed only as far as the wanted document, and the
// prefix stays in the cache for the next document of the same block. A
// document beyond the cached prefix decompresses the block again, to at
// least twice the old length, so that a block costs at most about twice
// its decompression however its documents are asked for.
Result<OwnedBytes> StoreReader::get_document_bytes(uint32_t doc) const {
  const auto checkpoint = skip_index_->seek(doc);
  if (!checkpoint && doc < num_docs_) {
    return std::unexpected(DataCorruption::comment_only("doc store skip index finds no block for doc " +
                                                        std::to_string(doc) + " of the segment's " +
                                                        std::to_string(num_docs_)));
  }
  if (!checkpoint) return std::unexpected(EngineError::invalid_argument("Failed to lookup Doc #" + std::to_string(doc) + "."));
  if (doc < checkpoint->doc_start) {
    return std::unexpected(DataCorruption::comment_only("doc store skip index sends doc " + std::to_string(doc) +
                                                        " to a block starting at doc " +
                                                        std::to_string(checkpoint->doc_start)));
  }
  const uint32_t skip = doc - checkpoint->doc_start;
  size_t needed = 0;
  size_t known = 0;  // bytes of the block already decoded (a cached prefix)
  if (auto cached = cache_->get(checkpoint->byte_start)) {
    auto found = document_in(cached->bytes.as_slice(), cached->complete, skip, needed);
    if (!found) return std::unexpected(found.error());
    if (*found) return share(cached->bytes, **found);
    known = cached->bytes.len();
  }
  auto stored = stored_block(*checkpoint);
  if (!stored) return std::unexpected(stored.error());
  auto raw_len = decompressed_len(compressor_, stored->as_slice());
  if (!raw_len) return std::unexpected(raw_len.error());

  size_t len = known == 0 ? estimated_end(*raw_len, skip, checkpoint->doc_end - checkpoint->doc_start)
                          : std::max(needed, 2 * known);
  for (;;) {
    len = std::min(len, *raw_len);
    auto prefix = decompress_block_prefix(compressor_, stored->as_slice(), len);
    if (!prefix) return std::unexpected(prefix.error());
    const bool complete = len == *raw_len;
    OwnedBytes block = std::move(*prefix);
    auto found = document_in(block.as_slice(), complete, skip, needed);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      cache_->put(checkpoint->byte_start, {block, complete});
      return share(block, **found);
    }
    len = std::max(needed, 2 * len);
  }
}

RawDocIter StoreReader::iter_raw(std::optional<BitSetView> alive) const { return RawDocIter(*this, std::move(alive)); }

// ---- RawDocIter ----

RawDocIter::RawDocIter(StoreReader reader, std::optional<BitSetView> alive)
    : reader_(std::move(reader)),
      alive_(std::move(alive)),
      checkpoints_(reader_.block_checkpoints()),
      block_(OwnedBytes::empty()) {
  LayerCursor all = reader_.block_checkpoints();
  while (auto checkpoint = all.next()) num_docs_ = checkpoint->doc_end;
  current_ = checkpoints_.next();
  load_block();
}

void RawDocIter::load_block() {
  position_ = 0;
  skipped_ = 0;
  if (!current_) return;
  if (current_->doc_start != doc_) {
    block_ = std::unexpected(IoError(IoErrorKind::InvalidData, "doc store checkpoints are not contiguous"));
    return;
  }
  block_ = reader_.read_block(*current_);
}

std::optional<Result<OwnedBytes>> RawDocIter::next() {
  while (doc_ < num_docs_) {
    while (current_ && doc_ >= current_->doc_end) {
      current_ = checkpoints_.next();
      load_block();
    }
    const uint32_t doc = doc_++;
    if (alive_) {
      if (doc >= alive_->max_value()) {
        return std::unexpected(DataCorruption::comment_only(
            "alive bitset of " + std::to_string(alive_->max_value()) + " documents does not cover doc " +
            std::to_string(doc) + " of the doc store"));
      }
      if (!alive_->contains(doc)) {
        ++skipped_;
        continue;
      }
    }
    Result<OwnedBytes> item = take_document();
    skipped_ = 0;
    return item;
  }
  return std::nullopt;
}

Result<OwnedBytes> RawDocIter::take_document() {
  if (!current_) {
    return std::unexpected(DataCorruption::comment_only(
        "the current checkpoint in the doc store iterator is none, this should never happen"));
  }
  if (!block_) return std::unexpected(IoError(block_.error().kind(), "error when reading block in doc store"));
  ByteCursor cursor = block_->as_slice().subspan(position_);
  for (uint32_t i = 0; i < skipped_; ++i) {
    if (auto skipped = read_byte_vec_view(cursor); !skipped) return std::unexpected(skipped.error());
  }
  auto document = read_byte_vec_view(cursor);
  if (!document) return std::unexpected(document.error());
  position_ = block_->len() - cursor.size();
  return share(*block_, *document);
}

}  // namespace korvane
