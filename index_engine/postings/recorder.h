// The per-term recorders of a segment being built. Each is a fixed-size
// record stored right after its term's key in the term map's arena and
// appending to its own `ExpullList` in the postings arena; what it records
// follows the field's record option. All numbers are VInts (u32 form), and
// document ids are absolute:
//
//   DocIdsRecorder (32 bytes)                doc, doc, doc, ...
//   TermFreqRecorder (40 bytes)              doc, tf, doc, tf, ..., doc
//       (the last document's tf is the recorder's current term frequency)
//   TermFreqAndPositionsRecorder (36 bytes)  doc, p+1, ..., 0, doc, p+1, ...
//       (a 0 closes a document; the last one has no closing 0)
//
// `serialize` replays the list into a field serializer (any sink with
// `write_doc(doc, tf, position deltas)`), translating and re-sorting the
// documents when the segment's documents are reordered.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "index_engine/common/vint.h"
#include "index_engine/postings/expull.h"
#include "index_engine/postings/memory_arena.h"

namespace korvane {

// The new id of each old document id, when a segment's documents are
// reordered before they are written.
using OldToNewDocIds = std::span<const uint32_t>;

// One VInt of a recorder's own list. Replaying reads one per recorded
// document or position, so whole-window reads are decoded here; the last
// few bytes of a list go through the checked decoder.
inline uint32_t read_recorded_vint(ByteCursor& cursor) {
  if (cursor.size() >= 5) {
    uint32_t value = 0;
    for (size_t i = 0; i < 5; ++i) {
      const uint8_t byte = cursor[i];
      value |= uint32_t{byte & 0x7Fu} << (7 * i);  // the fifth group keeps only its low 4 bits
      if (byte & 0x80) {
        cursor = cursor.subspan(i + 1);
        return value;
      }
    }
  }
  return decode_vint_u32(cursor);
}

// Scratch reused across the terms of one serialization.
struct BufferLender {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> u32s;
};

struct DocIdsRecorder {
  ExpullList list;
  uint32_t current_doc = 0;

  void new_doc(uint32_t doc, MemoryArena& arena) {
    current_doc = doc;
    list.write_u32_vint(doc, arena);
  }
  void record_position(uint32_t, MemoryArena&) {}
  void close_doc(MemoryArena&) {}
  std::optional<uint32_t> term_doc_freq() const { return std::nullopt; }

  template <class Sink>
  void serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink, BufferLender& lender) const;
};

struct TermFreqRecorder {
  ExpullList list;
  uint32_t current_doc = 0;
  uint32_t current_tf = 0;
  uint32_t doc_freq = 0;

  void new_doc(uint32_t doc, MemoryArena& arena) {
    current_doc = doc;
    ++doc_freq;
    list.write_u32_vint(doc, arena);
  }
  void record_position(uint32_t, MemoryArena&) { ++current_tf; }
  void close_doc(MemoryArena& arena) {
    list.write_u32_vint(current_tf, arena);
    current_tf = 0;
  }
  std::optional<uint32_t> term_doc_freq() const { return doc_freq; }

  template <class Sink>
  void serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink, BufferLender& lender) const;
};

struct TermFreqAndPositionsRecorder {
  ExpullList list;
  uint32_t current_doc = 0;
  uint32_t doc_freq = 0;

  void new_doc(uint32_t doc, MemoryArena& arena) {
    current_doc = doc;
    ++doc_freq;
    list.write_u32_vint(doc, arena);
  }
  void record_position(uint32_t position, MemoryArena& arena) { list.write_u32_vint(position + 1, arena); }
  void close_doc(MemoryArena& arena) { list.write_u32_vint(0, arena); }
  std::optional<uint32_t> term_doc_freq() const { return doc_freq; }

  template <class Sink>
  void serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink, BufferLender& lender) const;
};

static_assert(sizeof(DocIdsRecorder) == 32);
static_assert(sizeof(TermFreqRecorder) == 40);
static_assert(sizeof(TermFreqAndPositionsRecorder) == 36);

template <class Sink>
void DocIdsRecorder::serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink,
                               BufferLender& lender) const {
  lender.bytes.clear();
  list.read_to_end(arena, lender.bytes);
  ByteCursor cursor(lender.bytes);
  if (mapping == nullptr) {
    while (!cursor.empty()) sink.write_doc(read_recorded_vint(cursor), 0, {});
    return;
  }
  std::vector<uint32_t>& docs = lender.u32s;
  docs.clear();
  while (!cursor.empty()) docs.push_back((*mapping)[read_recorded_vint(cursor)]);
  std::sort(docs.begin(), docs.end());
  for (uint32_t doc : docs) sink.write_doc(doc, 0, {});
}

template <class Sink>
void TermFreqRecorder::serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink,
                                 BufferLender& lender) const {
  lender.bytes.clear();
  list.read_to_end(arena, lender.bytes);
  ByteCursor cursor(lender.bytes);
  std::vector<std::pair<uint32_t, uint32_t>> mapped;
  while (!cursor.empty()) {
    const uint32_t doc = read_recorded_vint(cursor);
    const uint32_t tf = cursor.empty() ? current_tf : read_recorded_vint(cursor);
    if (mapping == nullptr) {
      sink.write_doc(doc, tf, {});
    } else {
      mapped.emplace_back((*mapping)[doc], tf);
    }
  }
  std::sort(mapped.begin(), mapped.end());
  for (const auto& [doc, tf] : mapped) sink.write_doc(doc, tf, {});
}

template <class Sink>
void TermFreqAndPositionsRecorder::serialize(const MemoryArena& arena, const OldToNewDocIds* mapping, Sink& sink,
                                             BufferLender& lender) const {
  lender.bytes.clear();
  list.read_to_end(arena, lender.bytes);
  ByteCursor cursor(lender.bytes);
  std::vector<uint32_t>& deltas = lender.u32s;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> mapped;
  while (!cursor.empty()) {
    const uint32_t doc = read_recorded_vint(cursor);
    deltas.clear();
    uint32_t previous = 1;
    while (!cursor.empty()) {
      const uint32_t value = read_recorded_vint(cursor);
      if (value == 0) break;
      deltas.push_back(value - previous);
      previous = value;
    }
    const uint32_t tf = static_cast<uint32_t>(deltas.size());
    if (mapping == nullptr) {
      sink.write_doc(doc, tf, deltas);
    } else {
      mapped.emplace_back((*mapping)[doc], deltas);
    }
  }
  std::sort(mapped.begin(), mapped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [doc, doc_deltas] : mapped) {
    sink.write_doc(doc, static_cast<uint32_t>(doc_deltas.size()), doc_deltas);
  }
}

}  // namespace korvane
