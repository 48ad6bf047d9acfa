// Merges several ordered key streams into one: every key held by at least
// one member, once, in increasing byte order, with the output of each member
// that holds it, in member order. Members are transducer streams or any
// stream with the same shape (term streams). The first member error ends
// the union's use.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace korvane::fst {

// A stream that moves with `advance` (an expected bool: false at the end)
// and shows its current key and output.
template <class S>
concept KeyOutputStream = requires(S& s, const S& cs) {
  { s.advance().value() } -> std::convertible_to<bool>;
  { cs.key() } -> std::convertible_to<std::span<const uint8_t>>;
  { cs.output() } -> std::convertible_to<uint64_t>;
};

// The output of member `index` for the current key.
struct IndexedValue {
  size_t index = 0;
  uint64_t value = 0;
  bool operator==(const IndexedValue&) const = default;
};

template <KeyOutputStream S>
class FstUnion {
 public:
  using AdvanceResult = decltype(std::declval<S&>().advance());
  using CreateResult = std::expected<FstUnion, typename AdvanceResult::error_type>;

  // Reads the first key of every member.
  static CreateResult create(std::vector<S> streams) {
    FstUnion u(std::move(streams));
    for (size_t i = 0; i < u.streams_.size(); ++i) {
      Slot slot;
      slot.index = i;
      slot.key.reserve(64);
      if (auto refilled = u.refill(std::move(slot)); !refilled) return std::unexpected(refilled.error());
    }
    return u;
  }

  // Moves to the next key: true when there is one, false at the end.
  AdvanceResult advance() {
    if (has_current_) {
      has_current_ = false;
      if (auto refilled = refill(std::move(current_)); !refilled) return refilled;
    }
    if (heap_.empty()) return false;
    current_ = pop();
    values_.clear();
    values_.push_back({current_.index, current_.output});
    while (!heap_.empty() && heap_.front().key == current_.key) {
      Slot same = pop();
      values_.push_back({same.index, same.output});
      if (auto refilled = refill(std::move(same)); !refilled) return refilled;
    }
    has_current_ = true;
    return true;
  }

  // The current key and the members holding it, valid until the next call.
  std::span<const uint8_t> key() const { return current_.key; }
  std::span<const IndexedValue> values() const { return values_; }

 private:
  struct Slot {
    size_t index = 0;
    std::vector<uint8_t> key;
    uint64_t output = 0;
  };

  // The heap keeps the smallest key (then the lowest member) at its front.
  static bool after(const Slot& a, const Slot& b) {
    if (a.key != b.key) return std::ranges::lexicographical_compare(b.key, a.key);
    return a.index > b.index;
  }

  explicit FstUnion(std::vector<S> streams) : streams_(std::move(streams)) {}

  Slot pop() {
    std::ranges::pop_heap(heap_, after);
    Slot slot = std::move(heap_.back());
    heap_.pop_back();
    return slot;
  }

  // Reads the member's next key into the slot and puts it on the heap; an
  // exhausted member is dropped.
  AdvanceResult refill(Slot slot) {
    S& stream = streams_[slot.index];
    auto advanced = stream.advance();
    if (!advanced || !*advanced) return advanced;
    const std::span<const uint8_t> key = stream.key();
    slot.key.assign(key.begin(), key.end());
    slot.output = stream.output();
    heap_.push_back(std::move(slot));
    std::ranges::push_heap(heap_, after);
    return true;
  }

  std::vector<S> streams_;
  std::vector<Slot> heap_;
  Slot current_;
  bool has_current_ = false;
  std::vector<IndexedValue> values_;
};

}  // namespace korvane::fst
