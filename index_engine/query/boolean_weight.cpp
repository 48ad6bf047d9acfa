#include "index_engine/query/boolean_weight.h"

#include <algorithm>
#include <optional>

#include "index_engine/core/segment_reader.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/block_wand.h"
#include "index_engine/query/exclude_scorer.h"
#include "index_engine/query/intersection.h"
#include "index_engine/query/required_optional_scorer.h"
#include "index_engine/query/term_weight.h"
#include "index_engine/query/union_scorer.h"

namespace korvane {
namespace {

// A required term held by at least one document in this many is kept as
// bits: no larger than a few bytes per posting, and found in one word
// where seeking its postings decodes a block.
constexpr uint64_t kDenseShare = 16;

// Segments of at most this many documents are first asked whether they can
// match at all.
constexpr uint32_t kSmallSegment = 4096;

using Owned = std::unique_ptr<Scorer>;
using Assembled = std::variant<TermUnion, Owned>;

// One clause group's scorers, and for each of its clauses in clause order
// the scorer that serves it (a term named by several `Should` clauses is
// read once).
struct ClauseGroup {
  std::vector<Owned> scorers;
  std::vector<uint32_t> clause_scorers;
};

template <class Child>
Owned make_union(std::vector<Child> children, bool summing) {
  if (summing) return std::make_unique<UnionScorer<Child, true>>(std::move(children));
  return std::make_unique<UnionScorer<Child, false>>(std::move(children));
}

TermScorer copy_of(const TermScorer& term) { return term; }
Owned copy_of(const Owned& scorer) { return std::make_unique<TermScorer>(*scorer->as<TermScorer>()); }

// One child per clause, in clause order: a scorer serving several clauses
// is copied for each further one (only term scorers serve several), so the
// union adds each clause's score in its place.
template <class Child>
std::vector<Child> unfold(std::vector<Child> children, const std::vector<uint32_t>& clause_children) {
  std::vector<bool> taken(children.size());
  std::vector<std::optional<Child>> slots(clause_children.size());
  for (size_t k = 0; k < clause_children.size(); ++k) {
    const uint32_t c = clause_children[k];
    if (taken[c]) slots[k].emplace(copy_of(children[c]));
    taken[c] = true;
  }
  std::fill(taken.begin(), taken.end(), false);
  std::vector<Child> out;
  out.reserve(clause_children.size());
  for (size_t k = 0; k < clause_children.size(); ++k) {
    const uint32_t c = clause_children[k];
    out.push_back(taken[c] ? std::move(*slots[k]) : std::move(children[c]));
    taken[c] = true;
  }
  return out;
}

Owned into_scorer(Assembled assembled, bool summing) {
  if (auto* owned = std::get_if<Owned>(&assembled)) return std::move(*owned);
  TermUnion& terms = std::get<TermUnion>(assembled);
  return make_union(unfold(std::move(terms.terms), terms.clause_terms), summing);
}

// The size hint a union of these fresh term scorers has once built: the
// largest among the children its first window of documents leaves
// unfinished, 0 when the window takes every document. An intersection
// orders its children, and so adds their scores, by this hint.
uint32_t union_size_hint(const std::vector<const TermScorer*>& terms) {
  DocId first = TERMINATED;
  for (const TermScorer* term : terms) first = std::min(first, term->doc());
  if (first == TERMINATED) return 0;
  const DocId window_end = first + kUnionWindow;
  // The largest first: the first child left unfinished gives the hint.
  std::vector<const TermScorer*> by_size = terms;
  std::stable_sort(by_size.begin(), by_size.end(),
                   [](const TermScorer* a, const TermScorer* b) { return a->size_hint() > b->size_hint(); });
  for (const TermScorer* term : by_size) {
    const uint32_t size = term->size_hint();
    // More documents than the window holds, or one found beyond it.
    if (size > kUnionWindow || term->has_doc_from(window_end)) return size;
  }
  return 0;
}

// One clause group (never empty) as a union; a single scorer is its own
// union.
Assembled union_of(ClauseGroup group, bool summing) {
  std::vector<Owned>& scorers = group.scorers;
  // A child that matches nothing here (a term absent from this segment)
  // adds nothing to any document, but would keep the terms from the pruned
  // traversal: it goes, keeping one child so the group is never empty.
  if (std::all_of(scorers.begin(), scorers.end(), [](const Owned& s) { return s->doc() == TERMINATED; })) {
    return std::move(scorers.front());
  }
  constexpr uint32_t kDropped = ~uint32_t{0};
  std::vector<uint32_t> kept_as(scorers.size(), kDropped);
  std::vector<Owned> kept;
  for (size_t i = 0; i < scorers.size(); ++i) {
    if (scorers[i]->doc() == TERMINATED) continue;
    kept_as[i] = static_cast<uint32_t>(kept.size());
    kept.push_back(std::move(scorers[i]));
  }
  std::vector<uint32_t> clauses;
  for (const uint32_t c : group.clause_scorers) {
    if (kept_as[c] != kDropped) clauses.push_back(kept_as[c]);
  }
  if (clauses.size() == 1) return std::move(kept.front());
  // Every document with the same score, the clauses' constants added in
  // clause order as the union adds them: one constant scorer does it.
  if (std::all_of(kept.begin(), kept.end(), [](const Owned& s) { return s->is<AllScorer>(); })) {
    Score total = 0.0f;
    for (const uint32_t c : clauses) total += kept[c]->score();
    const DocId max_doc = kept.front()->as<AllScorer>()->max_doc();
    return Owned(std::make_unique<AllScorer>(max_doc, summing ? total : 0.0f, max_doc > kUnionWindow ? max_doc : 0));
  }
  const bool all_terms = std::all_of(kept.begin(), kept.end(), [](const Owned& s) { return s->is<TermScorer>(); });
  if (!all_terms) return make_union(unfold(std::move(kept), clauses), summing);
  TermUnion terms;
  terms.terms.reserve(kept.size());
  for (Owned& scorer : kept) terms.terms.push_back(std::move(*scorer->as<TermScorer>()));
  terms.clause_terms = std::move(clauses);
  // One term named by every clause: its score added to itself.
  if (terms.terms.size() == 1) {
    TermScorer& term = terms.terms.front();
    term.set_copies(static_cast<uint32_t>(terms.clause_terms.size()));
    return Owned(std::make_unique<TermScorer>(std::move(term)));
  }
  const bool all_read_freqs = std::all_of(terms.terms.begin(), terms.terms.end(), [](const TermScorer& s) {
    return s.freq_reading_mode() == FreqReadingMode::ReadFreq;
  });
  if (all_read_freqs) return terms;
  return make_union(unfold(std::move(terms.terms), terms.clause_terms), summing);
}

}  // namespace

BooleanWeight::BooleanWeight(std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights, bool scoring_enabled,
                             std::vector<size_t> served_by)
    : weights_(std::move(weights)), scoring_enabled_(scoring_enabled), served_by_(std::move(served_by)) {
  for (size_t i = served_by_.size(); i < weights_.size(); ++i) served_by_.push_back(i);
}

Result<BooleanWeight::Assembled> BooleanWeight::assemble(const SegmentReader& reader, Score boost,
                                                         bool summing) const {
  ClauseGroup should;
  std::vector<Owned> must;
  std::vector<Owned> must_not;
  // For each clause serving `Should` clauses, its scorer's place in the group.
  std::vector<uint32_t> should_scorer(weights_.size());
  for (size_t i = 0; i < weights_.size(); ++i) {
    const auto& [occur, weight] = weights_[i];
    if (served_by_[i] != i) {
      should.clause_scorers.push_back(should_scorer[served_by_[i]]);
      continue;
    }
    auto scorer = weight->scorer(reader, boost);
    if (!scorer) return std::unexpected(scorer.error());
    if (occur == Occur::Should) {
      should_scorer[i] = static_cast<uint32_t>(should.scorers.size());
      should.clause_scorers.push_back(should_scorer[i]);
      should.scorers.push_back(std::move(*scorer));
    } else {
      (occur == Occur::Must ? must : must_not).push_back(std::move(*scorer));
    }
  }
  const auto group_of = [](std::vector<Owned> scorers) {
    ClauseGroup group;
    for (uint32_t i = 0; i < scorers.size(); ++i) group.clause_scorers.push_back(i);
    group.scorers = std::move(scorers);
    return group;
  };
  if (should.scorers.empty() && must.empty()) return Assembled(Owned(std::make_unique<EmptyScorer>()));
  Owned excluded = must_not.empty() ? nullptr : into_scorer(union_of(group_of(std::move(must_not)), false), false);
  Assembled positive;
  if (should.scorers.empty()) {
    positive = intersect_scorers(std::move(must));
  } else if (must.empty()) {
    positive = union_of(std::move(should), summing);
  } else if (scoring_enabled_) {
    Owned optional = into_scorer(union_of(std::move(should), summing), summing);
    positive = Owned(std::make_unique<RequiredOptionalScorer>(intersect_scorers(std::move(must)), std::move(optional)));
  } else {
    positive = intersect_scorers(std::move(must));
  }
  if (!excluded) return positive;
  return Assembled(Owned(std::make_unique<ExcludeScorer>(into_scorer(std::move(positive), summing), std::move(excluded))));
}

Result<std::unique_ptr<Scorer>> BooleanWeight::scorer(const SegmentReader& reader, Score boost) const {
  if (weights_.empty()) return Owned(std::make_unique<EmptyScorer>());
  if (weights_.size() == 1) {
    if (weights_.front().first == Occur::MustNot) return Owned(std::make_unique<EmptyScorer>());
    return weights_.front().second->scorer(reader, boost);
  }
  auto assembled = assemble(reader, boost, scoring_enabled_);
  if (!assembled) return std::unexpected(assembled.error());
  return into_scorer(std::move(*assembled), scoring_enabled_);
}

Result<Explanation> BooleanWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  if ((*scorer)->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  if (!scoring_enabled_) return Explanation::make("BooleanQuery with no scoring", 1.0f);
  Explanation explanation = Explanation::make("BooleanClause. Sum of ...", (*scorer)->score());
  for (size_t i = 0; i < weights_.size(); ++i) {
    if (weights_[i].first == Occur::MustNot) continue;
    // A clause that does not match the document is left out.
    if (auto detail = weights_[served_by_[i]].second->explain(reader, doc)) explanation.add_detail(std::move(*detail));
  }
  return explanation;
}

Result<void> BooleanWeight::for_each(const SegmentReader& reader, const VisitCallback& callback) const {
  auto assembled = assemble(reader, 1.0f, true);
  if (!assembled) return std::unexpected(assembled.error());
  Owned scorer = into_scorer(std::move(*assembled), true);
  for_each_scored(*scorer, callback);
  return {};
}

Result<BooleanWeight::Assembled> BooleanWeight::parts(const SegmentReader& reader, Score boost) const {
  if (weights_.size() != 1) return assemble(reader, boost, scoring_enabled_);
  auto scorer = this->scorer(reader, boost);
  if (!scorer) return std::unexpected(scorer.error());
  return Assembled(std::move(*scorer));
}

Result<bool> BooleanWeight::for_each_above_in_intersection(Score threshold, const SegmentReader& reader,
                                                           const PruningCallback& callback) const {
  const bool all_must = std::all_of(weights_.begin(), weights_.end(), [](const auto& w) { return w.first == Occur::Must; });
  if (!scoring_enabled_ || weights_.size() < 2 || !all_must) return false;
  std::vector<Assembled> clauses;
  clauses.reserve(weights_.size());
  for (const auto& [occur, weight] : weights_) {
    Result<Assembled> part = [&]() -> Result<Assembled> {
      if (const auto* inner = dynamic_cast<const BooleanWeight*>(weight.get())) return inner->parts(reader, 1.0f);
      auto scorer = weight->scorer(reader, 1.0f);
      if (!scorer) return std::unexpected(scorer.error());
      return Assembled(std::move(*scorer));
    }();
    if (!part) return std::unexpected(part.error());
    clauses.push_back(std::move(*part));
  }
  // The lead: the one union of terms, or else the rarest term reading
  // frequencies (its blocks carry score bounds); every other clause must be
  // a term.
  std::optional<size_t> lead;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (std::holds_alternative<TermUnion>(clauses[i])) {
      if (lead) return false;
      lead = i;
    }
  }
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (std::holds_alternative<TermUnion>(clauses[i])) continue;
    const auto* term = std::get<Owned>(clauses[i])->as<TermScorer>();
    if (!term) return false;
    if (term->doc() == TERMINATED) return true;  // nothing holds every clause
    if (std::holds_alternative<TermUnion>(clauses[lead.value_or(i)])) continue;
    const bool better = term->freq_reading_mode() == FreqReadingMode::ReadFreq &&
                        (!lead || term->size_hint() < std::get<Owned>(clauses[*lead])->size_hint());
    if (better) lead = i;
  }
  if (!lead) return false;
  // The intersection's own order of additions: by size hint, stable, the
  // union counting with the hint it has once built.
  std::vector<uint32_t> hints(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (const auto* terms = std::get_if<TermUnion>(&clauses[i])) {
      std::vector<const TermScorer*> children;
      for (const TermScorer& term : terms->terms) children.push_back(&term);
      hints[i] = union_size_hint(children);
    } else {
      hints[i] = std::get<Owned>(clauses[i])->size_hint();
    }
  }
  std::vector<size_t> order(clauses.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hints[a] < hints[b]; });
  std::vector<TermScorer> lead_terms;
  std::vector<uint32_t> lead_clause_terms;
  if (auto* terms = std::get_if<TermUnion>(&clauses[*lead])) {
    lead_terms = std::move(terms->terms);
    lead_clause_terms = std::move(terms->clause_terms);
  } else {
    lead_terms.push_back(std::move(*std::get<Owned>(clauses[*lead])->as<TermScorer>()));
  }
  std::vector<TermScorer> required;
  // A required term read without frequencies that many documents hold (a
  // filter such as "files only") is looked up in the segment's kept bits:
  // seeking it for every candidate decodes most of its blocks.
  std::vector<std::shared_ptr<const BitSet>> kept_bits;
  std::vector<const BitSet*> required_bits;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i == *lead) continue;
    TermScorer& term = *std::get<Owned>(clauses[i])->as<TermScorer>();
    const BitSet* bits = nullptr;
    const auto* weight = dynamic_cast<const TermWeight*>(weights_[i].second.get());
    if (weight != nullptr && term.freq_reading_mode() != FreqReadingMode::ReadFreq &&
        static_cast<uint64_t>(term.size_hint()) * kDenseShare >= reader.max_doc()) {
      auto inverted_index = reader.inverted_index(weight->term().field());
      if (!inverted_index) return std::unexpected(inverted_index.error());
      auto doc_bits = (*inverted_index)->doc_bits(weight->term());
      if (!doc_bits) return std::unexpected(doc_bits.error());
      if (*doc_bits) {
        bits = doc_bits->get();
        kept_bits.push_back(std::move(*doc_bits));
      }
    }
    required.push_back(std::move(term));
    required_bits.push_back(bits);
  }
  block_wand_intersection(std::move(lead_terms), *lead, std::move(required), order, threshold, callback, nullptr,
                          required_bits, std::move(lead_clause_terms));
  return true;
}

Result<bool> BooleanWeight::may_match(const SegmentReader& reader) const {
  bool any_should = false;
  bool has_should = false;
  bool has_must = false;
  for (const auto& [occur, weight] : weights_) {
    // A repeated clause has no weight of its own: its first copy answers.
    if (occur == Occur::MustNot || !weight) continue;
    if (occur == Occur::Should) {
      has_should = true;
      if (any_should) continue;
    } else {
      has_must = true;
    }
    auto may = weight->may_match(reader);
    if (!may) return std::unexpected(may.error());
    if (occur == Occur::Must && !*may) return false;
    if (occur == Occur::Should) any_should = any_should || *may;
  }
  // Without a required clause a document must match one of the others.
  return has_must || !has_should || any_should;
}

Result<void> BooleanWeight::for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                                     const PruningCallback& callback) const {
  // A small segment costs more in scorers built than in documents visited:
  // one that cannot match is passed over after a few term lookups.
  if (reader.max_doc() <= kSmallSegment) {
    auto may = may_match(reader);
    if (!may) return std::unexpected(may.error());
    if (!*may) return {};
  }
  auto pruned = for_each_above_in_intersection(threshold, reader, callback);
  if (!pruned) return std::unexpected(pruned.error());
  if (*pruned) return {};
  auto assembled = assemble(reader, 1.0f, true);
  if (!assembled) return std::unexpected(assembled.error());
  if (auto* terms = std::get_if<TermUnion>(&*assembled)) {
    block_wand(std::move(terms->terms), threshold, callback, nullptr, std::move(terms->clause_terms));
  } else {
    for_each_above(*std::get<Owned>(*assembled), threshold, callback);
  }
  return {};
}

}  // namespace korvane
