#include "index_engine/collector/top_docs.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "index_engine/core/segment_reader.h"
#include "index_engine/query/weight.h"

namespace korvane {
namespace {

constexpr Score kLowestScore = -std::numeric_limits<Score>::max();

struct SegmentHit {
  Score score;
  DocId doc;
};

// Higher score first; equal or unordered scores: lower document first.
bool better_hit(const SegmentHit& a, const SegmentHit& b) {
  if (a.score > b.score) return true;
  if (a.score < b.score) return false;
  return a.doc < b.doc;
}

// The same over addresses: smaller (segment ordinal, document) first.
bool better_address(const std::pair<Score, DocAddress>& a, const std::pair<Score, DocAddress>& b) {
  if (a.first > b.first) return true;
  if (a.first < b.first) return false;
  return a.second < b.second;
}

}  // namespace

TopDocs TopDocs::with_limit(size_t limit) {
  if (limit == 0) throw std::invalid_argument("Limit must be strictly greater than 0.");
  return TopDocs(limit, 0);
}

TopDocs TopDocs::and_offset(size_t offset) const { return TopDocs(limit_, offset); }

namespace {

// The best floor any segment of the search has reached so far, with the
// segment that reached it: a full heap's worst hit, which every later
// document must beat. Score and ordinal share one word, so that both are
// raised together: a higher score, or the same score from a smaller
// ordinal (whose hits win ties), is the better floor.
class ScoreFloor final : public SearchShare {
 public:
  // The threshold this floor sets for the segment `ord`. A document scoring
  // exactly the floor loses its tie to the floor's segment when that
  // segment comes first; otherwise it may still win on address, so the
  // threshold is the largest score below the floor.
  Score threshold_for(uint32_t ord) const {
    const uint64_t word = word_.load(std::memory_order_relaxed);
    if (word == 0) return kLowestScore;
    const Score floor = decode(static_cast<uint32_t>(word >> 32));
    const uint32_t floor_ord = ~static_cast<uint32_t>(word);
    return floor_ord < ord ? floor : std::nextafter(floor, kLowestScore);
  }
  void raise(Score score, uint32_t ord) {
    if (std::isnan(score)) return;
    const uint64_t word = (static_cast<uint64_t>(encode(score)) << 32) | ~ord;
    uint64_t seen = word_.load(std::memory_order_relaxed);
    while (word > seen && !word_.compare_exchange_weak(seen, word, std::memory_order_relaxed)) {
    }
  }

 private:
  // Scores as unsigned keys in the same order.
  static uint32_t encode(Score score) {
    const auto bits = std::bit_cast<uint32_t>(score);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  }
  static Score decode(uint32_t key) {
    return std::bit_cast<Score>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
  }

  std::atomic<uint64_t> word_{0};  // 0: no floor yet
};

}  // namespace

std::unique_ptr<SearchShare> TopDocs::start_search() const { return std::make_unique<ScoreFloor>(); }

Result<ScoredAddresses> TopDocs::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                 const SegmentReader& reader) const {
  return collect_segment_shared(weight, segment_ord, reader, nullptr);
}

Result<ScoredAddresses> TopDocs::collect_segment_shared(const Weight& weight, uint32_t segment_ord,
                                                        const SegmentReader& reader, SearchShare* share) const {
  const size_t heap_size = limit_ + offset_;
  auto* floor = dynamic_cast<ScoreFloor*>(share);
  // A heap whose front is its worst hit, sized once for the segment.
  std::vector<SegmentHit> heap;
  heap.reserve(std::min<size_t>(heap_size, reader.max_doc()));
  const AliveBitSet* alive = reader.alive_bitset() ? &*reader.alive_bitset() : nullptr;
  // The threshold in force: the worst kept score once the heap is full,
  // never below what other segments have reached.
  const auto threshold_now = [&] {
    Score own = heap.size() == heap_size ? heap.front().score : kLowestScore;
    if (floor != nullptr) {
      if (heap.size() == heap_size) floor->raise(own, segment_ord);
      own = std::max(own, floor->threshold_for(segment_ord));
    }
    return own;
  };
  Score threshold = threshold_now();
  const PruningCallback callback = [&](DocId doc, Score score) {
    if (alive != nullptr && !alive->is_alive(doc)) return threshold;
    if (heap.size() < heap_size) {
      heap.push_back(SegmentHit{score, doc});
      std::push_heap(heap.begin(), heap.end(), better_hit);
    } else {
      // The pruning contract: `score` is above the worst kept one.
      std::pop_heap(heap.begin(), heap.end(), better_hit);
      heap.back() = SegmentHit{score, doc};
      std::push_heap(heap.begin(), heap.end(), better_hit);
    }
    threshold = threshold_now();
    return threshold;
  };
  if (auto r = weight.for_each_above_threshold(threshold, reader, callback); !r) {
    return std::unexpected(r.error());
  }
  std::sort(heap.begin(), heap.end(), better_hit);
  ScoredAddresses hits;
  hits.reserve(heap.size());
  for (const SegmentHit& hit : heap) hits.emplace_back(hit.score, DocAddress{segment_ord, hit.doc});
  return hits;
}

ScoredAddresses TopDocs::merge_segment_hits(const std::vector<ScoredAddresses>& segment_hits) const {
  const size_t heap_size = limit_ + offset_;
  ScoredAddresses heap;
  for (const ScoredAddresses& hits : segment_hits) {
    for (const auto& hit : hits) {
      if (heap.size() < heap_size) {
        heap.push_back(hit);
        std::push_heap(heap.begin(), heap.end(), better_address);
      } else if (hit.first > heap.front().first) {
        std::pop_heap(heap.begin(), heap.end(), better_address);
        heap.back() = hit;
        std::push_heap(heap.begin(), heap.end(), better_address);
      }
    }
  }
  std::sort(heap.begin(), heap.end(), better_address);
  if (offset_ >= heap.size()) return {};
  heap.erase(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(offset_));
  return heap;
}

}  // namespace korvane
