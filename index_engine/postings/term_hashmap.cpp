/*
 * Hashes terms, stores their bytes and values in the arena, and keeps the bucket table that points
 * at them. Buckets hold arena addresses, so growing the table moves buckets but no keys or values.
 * `occupied_` lists bucket indexes in insertion order; `resize`, `entry_at` and `iter` all work
 * through it, so it must follow each bucket that moves.
 */
#include "index_engine/postings/term_hashmap.h"

#include <bit>
#include <cstdlib>
#include <new>

#include "index_engine/common/fatal.h"

namespace korvane {

uint32_t murmurhash2(std::span<const uint8_t> key) {
  constexpr uint32_t kSeed = 0xC13F64AF;
  constexpr uint32_t kM = 0x5BD1E995;
  constexpr int kR = 24;
  const size_t len = key.size();
  uint32_t h = kSeed ^ static_cast<uint32_t>(len);
  const uint8_t* data = key.data();
  size_t remaining = len;
  while (remaining >= 4) {
    // Assembled byte by byte, so the hash depends on neither the host's byte order nor the key's
    // alignment.
    uint32_t k = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    k *= kM;
    k ^= k >> kR;
    k *= kM;
    h *= kM;
    h ^= k;
    data += 4;
    remaining -= 4;
  }
  switch (remaining) {
    case 3:
      h ^= uint32_t{data[2]} << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t{data[1]} << 8;
      [[fallthrough]];
    case 1:
      h ^= uint32_t{data[0]};
      h *= kM;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= kM;
  h ^= h >> 15;
  return h;
}

TermHashMap::TermHashMap(size_t table_size, size_t max_arena_pages) : arena_(max_arena_pages) {
  check(table_size > 0, "assertion failed: table_size > 0");
  // A power of two lets `mask_` wrap the probe: a size of 1000 gives 512 buckets and mask 511.
  const size_t buckets = std::bit_floor(table_size);
  table_ = zeroed_buckets(buckets);
  table_len_ = buckets;
  mask_ = buckets - 1;
  occupied_.reserve(buckets / 2);
}

// Lays out the key length (low byte first), the key and the value without padding, so the value
// may be unaligned and is copied bytewise. A 300-byte key stores its length as 44, 1.
Addr TermHashMap::store_entry(std::span<const uint8_t> key, const void* value, size_t value_len) {
  check(key.size() <= 0xFFFF, "term hash map: a key longer than 65535 bytes");
  const Addr entry = arena_.allocate_space(2 + key.size() + value_len);
  uint8_t* dst = arena_.ptr(entry);
  dst[0] = static_cast<uint8_t>(key.size());
  dst[1] = static_cast<uint8_t>(key.size() >> 8);
  if (!key.empty()) std::memcpy(dst + 2, key.data(), key.size());
  std::memcpy(dst + 2 + key.size(), value, value_len);
  return entry;
}

bool TermHashMap::key_matches(Addr entry, std::span<const uint8_t> key) const {
  const uint8_t* stored = arena_.ptr(entry);
  const size_t stored_len = size_t{stored[0]} | size_t{stored[1]} << 8;
  return stored_len == key.size() && (key.empty() || std::memcmp(stored + 2, key.data(), key.size()) == 0);
}

TermHashMap::Buckets TermHashMap::zeroed_buckets(size_t count) {
  void* zeroed = std::calloc(count, sizeof(Bucket));
  if (zeroed == nullptr) throw std::bad_alloc();
  return Buckets(static_cast<Bucket*>(zeroed));
}

void TermHashMap::resize() {
  const size_t grown_len = table_len_ * 2;
  Buckets grown = zeroed_buckets(grown_len);
  const size_t mask = grown_len - 1;
  for (size_t& index : occupied_) {
    const Bucket& old = table_[index];
    size_t bucket = old.hash;
    // The probe must match `mutate_or_create`, starting one past the hash and stepping by one, or
    // later lookups would miss the term. No keys are compared, as the entries are already
    // distinct.
    do {
      bucket = (bucket + 1) & mask;
    } while (!grown[bucket].is_empty());
    grown[bucket] = old;
    index = bucket;
  }
  table_ = std::move(grown);
  table_len_ = grown_len;
  mask_ = mask;
}

// The value follows the two length bytes and the key: an entry at address 100 with a 5-byte key
// has its value at 107.
TermHashMap::Entry TermHashMap::entry_at(size_t insertion_index) const {
  const Bucket& bucket = table_[occupied_[insertion_index]];
  const uint8_t* stored = arena_.ptr(bucket.entry());
  const size_t key_len = size_t{stored[0]} | size_t{stored[1]} << 8;
  return Entry{{stored + 2, key_len}, bucket.entry() + 2 + static_cast<Addr>(key_len), bucket.unordered_term_id};
}

void TermHashMap::release_table() {
  table_.reset();
  table_len_ = 0;
  // Swapping with a temporary frees the list's memory, which `clear` would keep.
  std::vector<size_t>().swap(occupied_);
  mask_ = 0;
}

std::vector<TermHashMap::Entry> TermHashMap::iter() const {
  std::vector<Entry> entries;
  entries.reserve(occupied_.size());
  for (size_t i = 0; i < occupied_.size(); ++i) entries.push_back(entry_at(i));
  return entries;
}

}  // namespace korvane
