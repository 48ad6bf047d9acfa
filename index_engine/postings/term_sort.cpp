#include "index_engine/postings/term_sort.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace korvane {
namespace {

// Bytes 0..3 of a key are its field id, big-endian.
constexpr size_t kFieldIdLen = 4;
constexpr size_t kPrefixLen = 8;

uint32_t field_id_of(std::span<const uint8_t> key) {
  return uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | uint32_t{key[3]};
}

bool bytes_less(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
  }
  return a.size() < b.size();
}

// A term of one field: the 8 bytes after the field id, big-endian and zero
// padded, so that comparing prefixes orders terms whose first 8 bytes
// differ.
struct SortItem {
  uint64_t prefix;
  const TermHashMap::Entry* entry;
};

SortItem make_item(const TermHashMap::Entry& entry) {
  const std::span<const uint8_t> rest = entry.key.subspan(kFieldIdLen);
  uint64_t prefix = 0;
  const size_t n = std::min(rest.size(), kPrefixLen);
  for (size_t i = 0; i < n; ++i) prefix |= uint64_t{rest[i]} << (8 * (kPrefixLen - 1 - i));
  return {prefix, &entry};
}

bool item_less(const SortItem& a, const SortItem& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const std::span<const uint8_t> ka = a.entry->key.subspan(kFieldIdLen);
  const std::span<const uint8_t> kb = b.entry->key.subspan(kFieldIdLen);
  // Equal padded prefixes: with 8 bytes or more on both sides the prefixes
  // were the true first 8 bytes; otherwise compare from the start.
  if (ka.size() >= kPrefixLen && kb.size() >= kPrefixLen) {
    return bytes_less(ka.subspan(kPrefixLen), kb.subspan(kPrefixLen));
  }
  return bytes_less(ka, kb);
}

// Sorts one field's items. Few ascending runs: merge them pairwise (each
// element is touched once per level, log2(runs) levels); many: a plain sort.
void sort_items(std::span<SortItem> items) {
  std::vector<size_t> run_starts{0};
  for (size_t i = 1; i < items.size(); ++i) {
    if (item_less(items[i], items[i - 1])) run_starts.push_back(i);
  }
  if (run_starts.size() == 1) return;
  if (run_starts.size() > items.size() / 8) {
    std::sort(items.begin(), items.end(), item_less);
    return;
  }
  run_starts.push_back(items.size());
  while (run_starts.size() > 2) {
    std::vector<size_t> merged{0};
    for (size_t r = 0; r + 1 < run_starts.size(); r += 2) {
      const size_t begin = run_starts[r];
      const size_t middle = run_starts[r + 1];
      const size_t end = r + 2 < run_starts.size() ? run_starts[r + 2] : middle;
      if (middle != end) {
        std::inplace_merge(items.begin() + static_cast<ptrdiff_t>(begin), items.begin() + static_cast<ptrdiff_t>(middle),
                           items.begin() + static_cast<ptrdiff_t>(end), item_less);
      }
      merged.push_back(end);
    }
    run_starts = std::move(merged);
  }
}

}  // namespace

void sort_terms_by_bytes(std::vector<TermHashMap::Entry>& terms) {
  if (terms.empty()) return;
  // Split by field, keeping each field's terms in arrival order.
  std::vector<SortItem> items(terms.size());
  {
    // The keys lie all over the arena: each is read once here.
    std::vector<uint32_t> field_ids(terms.size());
    uint32_t max_field = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
      field_ids[i] = field_id_of(terms[i].key);
      max_field = std::max(max_field, field_ids[i]);
    }
    std::vector<size_t> field_starts(size_t{max_field} + 2, 0);
    for (uint32_t id : field_ids) ++field_starts[size_t{id} + 1];
    for (size_t f = 1; f < field_starts.size(); ++f) field_starts[f] += field_starts[f - 1];
    std::vector<size_t> next(field_starts.begin(), field_starts.end() - 1);
    for (size_t i = 0; i < terms.size(); ++i) items[next[field_ids[i]]++] = make_item(terms[i]);
    for (size_t f = 0; f + 1 < field_starts.size(); ++f) {
      sort_items(std::span(items).subspan(field_starts[f], field_starts[f + 1] - field_starts[f]));
    }
  }
  // The terms are put in order where they are, one cycle of the permutation
  // at a time, rather than copied into a second list: at the end of a large
  // segment that list would be the biggest thing in memory. Each item's
  // prefix, no longer needed, becomes the position its term comes from, and
  // is set to its own position once that place holds its term.
  for (size_t i = 0; i < items.size(); ++i) items[i].prefix = static_cast<uint64_t>(items[i].entry - terms.data());
  for (size_t start = 0; start < items.size(); ++start) {
    if (items[start].prefix == start) continue;
    const TermHashMap::Entry first = terms[start];
    size_t at = start;
    for (;;) {
      const size_t from = static_cast<size_t>(items[at].prefix);
      items[at].prefix = at;
      if (from == start) {
        terms[at] = first;
        break;
      }
      terms[at] = terms[from];
      at = from;
    }
  }
}

}  // namespace korvane
