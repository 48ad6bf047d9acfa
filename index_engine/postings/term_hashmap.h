// `TermHashMap`: the open-addressing table from a term's complete bytes to
// its entry in the map's own arena (u16 key length, key, fixed-size value),
// handing out dense term ids in first-seen order. Buckets are 16 bytes (id,
// entry address, stored hash); the table doubles once it is a third full,
// walking only the occupied list and reusing stored hashes, so ids never
// change.
//
// `PostingsWriterArena` pairs the map with the arena that holds the postings
// lists of a segment being built; one segment writer owns one.
#pragma once

#include <cstdint>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "index_engine/postings/memory_arena.h"

namespace korvane {

// A term's index in first-insertion order; it never changes.
using UnorderedTermId = uint64_t;

// MurmurHash2 (32-bit) with the map's fixed seed.
uint32_t murmurhash2(std::span<const uint8_t> key);

class TermHashMap {
 public:
  // An all-zero bucket is empty: a table taken zeroed from the allocator is
  // not written through when made, so only the pages that terms reach
  // become resident (a segment of a few documents touches a few pages of a
  // table sized for millions of terms).
  struct Bucket {
    UnorderedTermId unordered_term_id = 0;
    Addr entry_plus_one = 0;  // the entry's address + 1; 0 when empty
    uint32_t hash = 0;
    bool is_empty() const { return entry_plus_one == 0; }
    Addr entry() const { return entry_plus_one - 1; }
  };
  static_assert(sizeof(Bucket) == 16);

  struct Entry {
    std::span<const uint8_t> key;
    Addr value_addr;
    UnorderedTermId unordered_term_id;
  };

  // 2^floor(log2(table_size)) buckets; 0 stops the process. The map's
  // arena holds at most `max_arena_pages` pages.
  explicit TermHashMap(size_t table_size, size_t max_arena_pages = kArenaMaxPages);

  // Finds or inserts `key`; `updater` receives a pointer to the stored value
  // (nullptr for a new key) and returns the value to store. `Value` must be
  // trivially copyable; it is stored byte for byte.
  template <class Value, class Updater>
  UnorderedTermId mutate_or_create(std::span<const uint8_t> key, Updater&& updater);

  template <class Value>
  Value read_value(Addr value_addr) const {
    static_assert(std::is_trivially_copyable_v<Value>);
    Value value;
    std::memcpy(&value, arena_.ptr(value_addr), sizeof(Value));
    return value;
  }
  template <class Value>
  void write_value(Addr value_addr, const Value& value) {
    static_assert(std::is_trivially_copyable_v<Value>);
    std::memcpy(arena_.ptr(value_addr), &value, sizeof(Value));
  }

  // Every term in first-insertion order.
  std::vector<Entry> iter() const;
  Entry entry_at(size_t insertion_index) const;

  // Frees the table and the insertion list once the entries have been
  // taken (`iter`): what `iter` returned stays valid, as it points into the
  // arena, but the map can no longer be searched, added to or listed. A
  // finished segment gives its table back before it sorts its terms, so
  // that both never take memory at once.
  void release_table();

  size_t len() const { return static_cast<size_t>(len_); }
  // Whether the table doubles before `more` further terms are in.
  bool doubles_within(size_t more) const { return table_len_ < 3 * (len_ + more); }
  size_t capacity() const { return table_len_; }
  size_t mem_usage() const { return table_len_ * sizeof(Bucket); }
  // The pages of the map's own arena (keys and recorders), which
  // `mem_usage` leaves out, and the bytes written to them.
  size_t arena_mem_usage() const { return arena_.mem_usage(); }
  size_t arena_bytes_used() const { return arena_.bytes_used(); }

 private:
  void resize();
  Addr store_entry(std::span<const uint8_t> key, const void* value, size_t value_len);
  bool key_matches(Addr entry, std::span<const uint8_t> key) const;

  struct FreeBuckets {
    void operator()(Bucket* buckets) const { std::free(buckets); }
  };
  using Buckets = std::unique_ptr<Bucket[], FreeBuckets>;
  // `count` empty buckets, zeroed by the allocator.
  static Buckets zeroed_buckets(size_t count);

  Buckets table_;
  size_t table_len_ = 0;
  size_t mask_;
  std::vector<size_t> occupied_;
  uint64_t len_ = 0;
  MemoryArena arena_;
};

template <class Value, class Updater>
UnorderedTermId TermHashMap::mutate_or_create(std::span<const uint8_t> key, Updater&& updater) {
  static_assert(std::is_trivially_copyable_v<Value>);
  if (table_len_ < 3 * len_) resize();
  const uint32_t hash = murmurhash2(key);
  size_t bucket = hash;
  while (true) {
    bucket = (bucket + 1) & mask_;
    Bucket& slot = table_[bucket];
    if (slot.is_empty()) {
      const Value value = updater(static_cast<const Value*>(nullptr));
      const Addr entry = store_entry(key, &value, sizeof(Value));
      occupied_.push_back(bucket);
      slot = Bucket{len_, entry + 1, hash};
      return len_++;
    }
    if (slot.hash == hash && key_matches(slot.entry(), key)) {
      const Addr value_addr = slot.entry() + 2 + static_cast<Addr>(key.size());
      const Value current = read_value<Value>(value_addr);
      write_value(value_addr, static_cast<Value>(updater(&current)));
      return slot.unordered_term_id;
    }
  }
}

struct PostingsWriterArena {
  // Each of the two arenas holds at most `max_arena_pages` pages.
  explicit PostingsWriterArena(size_t table_size, size_t max_arena_pages = kArenaMaxPages)
      : term_index(table_size, max_arena_pages), arena(max_arena_pages) {}

  TermHashMap term_index;
  MemoryArena arena;

  // The table, the postings pages and the bytes written to the map's own
  // arena (keys and recorders). The map's arena is counted too: a segment of
  // many long distinct terms grows there alone, and left out it would never
  // reach the writer's budget. It is counted by bytes written, not by
  // pages, so that a fresh segment's first page does not eat the budget.
  size_t mem_usage() const { return term_index.mem_usage() + arena.mem_usage() + term_index.arena_bytes_used(); }
};

}  // namespace korvane
