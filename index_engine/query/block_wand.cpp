#include "index_engine/query/block_wand.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

namespace korvane {
namespace {

struct Entry {
  TermScorer* scorer;
  // The term's bound over the segment, counted once for each clause that
  // names it.
  Score max_score;
  // The term's place in the lead.
  uint32_t term;

  DocId doc() const { return scorer->doc(); }
};

// Sums over the entries of a pivot group as the union adds its children:
// in clause order, a term named by several clauses once for each. With at
// most two clauses, each naming its own term, any order gives that sum.
class GroupSum {
 public:
  GroupSum(size_t num_terms, std::vector<uint32_t> clause_terms)
      : clause_terms_(std::move(clause_terms)), values_(num_terms), present_(num_terms) {
    if (clause_terms_.empty()) {
      for (uint32_t t = 0; t < num_terms; ++t) clause_terms_.push_back(t);
    }
    any_order_ = clause_terms_.size() <= 2 && clause_terms_.size() == num_terms;
  }

  // How many clauses name term `t`.
  uint32_t copies(uint32_t t) const {
    return static_cast<uint32_t>(std::count(clause_terms_.begin(), clause_terms_.end(), t));
  }

  // The sum of `value(entry)` over the first `len` entries.
  template <class Value>
  Score sum(const std::vector<Entry>& entries, size_t len, Value&& value) {
    Score total = 0.0f;
    if (any_order_) {
      for (size_t i = 0; i < len; ++i) total += value(entries[i]);
      return total;
    }
    for (size_t i = 0; i < len; ++i) {
      values_[entries[i].term] = value(entries[i]);
      present_[entries[i].term] = 1;
    }
    for (const uint32_t t : clause_terms_) {
      if (present_[t]) total += values_[t];
    }
    for (size_t i = 0; i < len; ++i) present_[entries[i].term] = 0;
    return total;
  }

 private:
  std::vector<uint32_t> clause_terms_;
  std::vector<Score> values_;
  std::vector<uint8_t> present_;
  bool any_order_ = true;
};

// A stable insertion sort: the entries are few, nearly sorted, and this
// runs once per scored document, where a sort's buffer would be allocated.
void sort_by_doc(std::vector<Entry>& entries) {
  for (size_t i = 1; i < entries.size(); ++i) {
    const Entry entry = entries[i];
    size_t j = i;
    for (; j > 0 && entry.doc() < entries[j - 1].doc(); --j) entries[j] = entries[j - 1];
    entries[j] = entry;
  }
}

// Entry `i` moved forward: bubble it past the entries now before it.
void restore_order(std::vector<Entry>& entries, size_t i) {
  while (i + 1 < entries.size() && entries[i + 1].doc() < entries[i].doc()) {
    std::swap(entries[i], entries[i + 1]);
    ++i;
  }
}

// The pivot group's blocks cannot beat the threshold: moves the scorer of
// the largest `max_score` just past the nearest block end, no further than
// the first entry after the group nor than `bounded_until`, the last
// document the bounds used hold for.
void skip_hopeless_blocks(std::vector<Entry>& entries, size_t pivot_len, DocId bounded_until = TERMINATED) {
  size_t chosen = pivot_len - 1;
  DocId target = entries[chosen].scorer->block_last_doc();
  Score best = entries[chosen].max_score;
  for (size_t i = pivot_len - 1; i-- > 0;) {
    target = std::min(target, entries[i].scorer->block_last_doc());
    if (entries[i].max_score > best) {
      chosen = i;
      best = entries[i].max_score;
    }
  }
  target = std::min(target, bounded_until);
  if (target != TERMINATED) ++target;
  if (pivot_len < entries.size()) target = std::min(target, entries[pivot_len].doc());
  entries[chosen].scorer->seek(target);
  restore_order(entries, chosen);
}

// Seeks the entries before the pivot to `pivot_doc`; false (after removing
// an exhausted entry and restoring the order) when one lands elsewhere.
bool align_before_pivot(std::vector<Entry>& entries, size_t before, DocId pivot_doc) {
  for (size_t i = before; i-- > 0;) {
    const DocId landed = entries[i].scorer->seek(pivot_doc);
    if (landed == pivot_doc) continue;
    if (landed == TERMINATED) {
      entries[i] = entries.back();
      entries.pop_back();
    }
    restore_order(entries, i);
    return false;
  }
  return true;
}

// Drops the entries that ended and puts the rest back in document order.
void drop_ended(std::vector<Entry>& entries) {
  for (size_t i = 0; i < entries.size();) {
    if (entries[i].doc() == TERMINATED) {
      entries[i] = entries.back();
      entries.pop_back();
    } else {
      ++i;
    }
  }
  sort_by_doc(entries);
}

void advance_pivot_group(std::vector<Entry>& entries, size_t pivot_len) {
  for (size_t i = 0; i < pivot_len; ++i) entries[i].scorer->advance();
  drop_ended(entries);
}

}  // namespace

void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback,
                BlockWandStats* stats, std::vector<uint32_t> clause_terms) {
  // The union alone: an intersection of one clause, the union itself.
  block_wand_intersection(std::move(scorers), 0, {}, {0}, threshold, callback, stats, {}, std::move(clause_terms));
}

void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback,
                              BlockWandStats* stats) {
  BlockWandStats ignored;
  BlockWandStats& counts = stats != nullptr ? *stats : ignored;
  DocId doc = scorer.doc();
  // Moves past the skip data's block undecoded; false when it was the last.
  const auto pass_block = [&] {
    const DocId last = scorer.block_last_doc();
    if (last == TERMINATED) return false;
    ++counts.blocks_skipped;
    doc = last + 1;
    scorer.seek_block(doc);
    return true;
  };
  while (true) {
    while (scorer.block_max_score() <= threshold) {
      if (!pass_block()) return;
    }
    doc = scorer.seek(doc);
    if (doc == TERMINATED) return;
    // The skip data's bound is loose where the block's shortest document
    // and its most frequent one differ; scoring the block tells.
    if (scorer.loaded_block_max_score() <= threshold) {
      if (!pass_block()) return;
      continue;
    }
    while (true) {
      if (doc == TERMINATED) return;
      const Score score = scorer.score();
      ++counts.docs_scored;
      if (score > threshold) threshold = callback(doc, score);
      if (doc == scorer.block_last_doc()) break;
      doc = scorer.advance();
    }
    doc = doc + 1;
    scorer.seek_block(doc);
  }
}

namespace {

// The intersection's sum over its clause values, in its own order; one
// clause is its own value.
[[gnu::always_inline]] inline Score intersection_sum(const std::vector<Score>& values, const std::vector<size_t>& order) {
  const Score* value = values.data();
  const size_t* slot = order.data();
  if (order.size() == 1) return value[slot[0]];
  Score rest = 0.0f;
  for (size_t i = 2; i < order.size(); ++i) rest += value[slot[i]];
  return (value[slot[0]] + value[slot[1]]) + rest;
}

// The first document of `bits` at or after `from`.
DocId next_in(const BitSet& bits, DocId from) {
  const std::span<const uint64_t> words = bits.words();
  size_t at = from / 64;
  if (at >= words.size()) return TERMINATED;
  uint64_t word = words[at] & (~uint64_t{0} << (from % 64));
  while (word == 0) {
    if (++at == words.size()) return TERMINATED;
    word = words[at];
  }
  return static_cast<DocId>(at * 64 + static_cast<size_t>(std::countr_zero(word)));
}

// Moves every entry standing before `target` to it, dropping the ended.
void seek_all_before(std::vector<Entry>& entries, DocId target) {
  for (Entry& entry : entries) {
    if (entry.doc() < target) entry.scorer->seek(target);
  }
  drop_ended(entries);
}

}  // namespace

void block_wand_intersection(std::vector<TermScorer> lead, size_t lead_slot, std::vector<TermScorer> required,
                             const std::vector<size_t>& order, Score threshold, const PruningCallback& callback,
                             BlockWandStats* stats, const std::vector<const BitSet*>& required_bits,
                             std::vector<uint32_t> lead_clause_terms) {
  const auto bits_of = [&](size_t i) { return i < required_bits.size() ? required_bits[i] : nullptr; };
  BlockWandStats ignored;
  BlockWandStats& counts = stats != nullptr ? *stats : ignored;
  // Slot values: the lead's in `lead_slot`, the required clauses' in the
  // other slots, in turn.
  std::vector<size_t> required_slot;
  for (size_t slot = 0; required_slot.size() < required.size(); ++slot) {
    if (slot != lead_slot) required_slot.push_back(slot);
  }
  // The required clauses' bounds over the segment, and over the blocks the
  // pivot lies in: with ties at the threshold only a bound the real score
  // can reach lets a block go.
  std::vector<Score> bounds(required.size() + 1);
  for (size_t i = 0; i < required.size(); ++i) bounds[required_slot[i]] = required[i].max_score();
  std::vector<Score> block_bounds = bounds;
  std::vector<Score> values = bounds;
  // A bound of the whole document's score given a bound of the lead's part:
  // additions in the same order are monotonic, so this bounds the real sum.
  const auto bound_with = [&](std::vector<Score>& parts, Score lead_bound) {
    parts[lead_slot] = lead_bound;
    return intersection_sum(parts, order);
  };

  GroupSum group_sum(lead.size(), std::move(lead_clause_terms));
  std::vector<Entry> entries;
  entries.reserve(lead.size());
  for (uint32_t t = 0; t < lead.size(); ++t) {
    const Score bound = lead[t].max_score();
    Score copies_bound = bound;
    for (uint32_t copy = group_sum.copies(t); copy > 1; --copy) copies_bound += bound;
    entries.push_back(Entry{&lead[t], copies_bound, t});
  }
  sort_by_doc(entries);
  while (true) {
    std::optional<size_t> pivot;
    Score prefix = 0.0f;
    for (size_t i = 0; i < entries.size(); ++i) {
      prefix += entries[i].max_score;
      if (bound_with(bounds, prefix) > threshold) {
        pivot = i;
        break;
      }
    }
    if (!pivot) return;
    const DocId pivot_doc = entries[*pivot].doc();
    if (pivot_doc == TERMINATED) return;

    const size_t before = *pivot;
    size_t pivot_len = before + 1;
    while (pivot_len < entries.size() && entries[pivot_len].doc() == pivot_doc) ++pivot_len;
    for (size_t i = 0; i < pivot_len; ++i) entries[i].scorer->seek_block(pivot_doc);
    // Added in the order of the real score: where a block's bound is a
    // score one of its documents gets, another order could round it below.
    Score block_bound =
        group_sum.sum(entries, pivot_len, [](const Entry& entry) { return entry.scorer->block_max_score(); });
    DocId bounded_until = TERMINATED;
    for (size_t i = 0; i < required.size(); ++i) {
      if (required[i].freq_reading_mode() != FreqReadingMode::ReadFreq) continue;
      required[i].seek_block(pivot_doc);
      block_bounds[required_slot[i]] = required[i].block_max_score();
      bounded_until = std::min(bounded_until, required[i].block_last_doc());
    }
    if (bound_with(block_bounds, block_bound) > threshold) {
      // Scored blocks bound exactly: those of the entries on the pivot
      // (decoded there) replace their skip data's bounds.
      block_bound = group_sum.sum(entries, pivot_len, [&](const Entry& entry) {
        TermScorer& scorer = *entry.scorer;
        return scorer.doc() == pivot_doc ? scorer.loaded_block_max_score() : scorer.block_max_score();
      });
    }
    if (bound_with(block_bounds, block_bound) <= threshold) {
      ++counts.blocks_skipped;
      skip_hopeless_blocks(entries, pivot_len, bounded_until);
      continue;
    }

    if (!align_before_pivot(entries, before, pivot_doc)) continue;

    const Score lead_score = group_sum.sum(entries, pivot_len, [](const Entry& entry) { return entry.scorer->score(); });
    // The required clauses are looked up only for a document whose own
    // score could still pass: most are ruled out by the lead's score alone.
    if (bound_with(block_bounds, lead_score) <= threshold) {
      advance_pivot_group(entries, pivot_len);
      continue;
    }
    // They must hold the pivot; the first that holds only later documents
    // moves the candidate on to its next one.
    DocId target = pivot_doc;
    for (size_t i = 0; i < required.size(); ++i) {
      const BitSet* bits = bits_of(i);
      const DocId landed = bits != nullptr ? next_in(*bits, target) : required[i].seek(target);
      if (landed == TERMINATED) return;
      target = std::max(target, landed);
    }
    if (target != pivot_doc) {
      seek_all_before(entries, target);
      continue;
    }
    values[lead_slot] = lead_score;
    for (size_t i = 0; i < required.size(); ++i) {
      values[required_slot[i]] =
          bits_of(i) != nullptr ? required[i].score_without_freq(pivot_doc) : required[i].score();
    }
    const Score score = intersection_sum(values, order);
    ++counts.docs_scored;
    if (score > threshold) threshold = callback(pivot_doc, score);
    advance_pivot_group(entries, pivot_len);
  }
}

}  // namespace korvane
