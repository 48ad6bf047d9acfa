#include "index_engine/query/boolean_weight.h"

#include <algorithm>

#include "index_engine/query/block_wand.h"
#include "index_engine/query/exclude_scorer.h"
#include "index_engine/query/intersection.h"
#include "index_engine/query/required_optional_scorer.h"
#include "index_engine/query/union_scorer.h"

namespace korvane {
namespace {

using Owned = std::unique_ptr<Scorer>;
using Assembled = std::variant<std::vector<TermScorer>, Owned>;

template <class Child>
Owned make_union(std::vector<Child> children, bool summing) {
  if (summing) return std::make_unique<UnionScorer<Child, true>>(std::move(children));
  return std::make_unique<UnionScorer<Child, false>>(std::move(children));
}

Owned into_scorer(Assembled assembled, bool summing) {
  if (auto* owned = std::get_if<Owned>(&assembled)) return std::move(*owned);
  return make_union(std::move(std::get<std::vector<TermScorer>>(assembled)), summing);
}

// One clause group (never empty) as a union; a single scorer is its own
// union.
Assembled union_of(std::vector<Owned> group, bool summing) {
  if (group.size() == 1) return std::move(group.front());
  const bool all_terms = std::all_of(group.begin(), group.end(), [](const Owned& s) { return s->is<TermScorer>(); });
  if (!all_terms) return make_union(std::move(group), summing);
  std::vector<TermScorer> terms;
  terms.reserve(group.size());
  for (Owned& scorer : group) terms.push_back(std::move(*scorer->as<TermScorer>()));
  const bool all_read_freqs = std::all_of(terms.begin(), terms.end(), [](const TermScorer& s) {
    return s.freq_reading_mode() == FreqReadingMode::ReadFreq;
  });
  if (all_read_freqs) return terms;
  return make_union(std::move(terms), summing);
}

}  // namespace

Result<BooleanWeight::Assembled> BooleanWeight::assemble(const SegmentReader& reader, Score boost,
                                                         bool summing) const {
  std::vector<Owned> should;
  std::vector<Owned> must;
  std::vector<Owned> must_not;
  for (const auto& [occur, weight] : weights_) {
    auto scorer = weight->scorer(reader, boost);
    if (!scorer) return std::unexpected(scorer.error());
    (occur == Occur::Should ? should : occur == Occur::Must ? must : must_not).push_back(std::move(*scorer));
  }
  if (should.empty() && must.empty()) return Assembled(Owned(std::make_unique<EmptyScorer>()));
  Owned excluded = must_not.empty() ? nullptr : into_scorer(union_of(std::move(must_not), false), false);
  Assembled positive;
  if (should.empty()) {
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
  for (const auto& [occur, weight] : weights_) {
    if (occur == Occur::MustNot) continue;
    // A clause that does not match the document is left out.
    if (auto detail = weight->explain(reader, doc)) explanation.add_detail(std::move(*detail));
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

Result<void> BooleanWeight::for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                                     const PruningCallback& callback) const {
  auto assembled = assemble(reader, 1.0f, true);
  if (!assembled) return std::unexpected(assembled.error());
  if (auto* terms = std::get_if<std::vector<TermScorer>>(&*assembled)) {
    block_wand(std::move(*terms), threshold, callback);
  } else {
    for_each_above(*std::get<Owned>(*assembled), threshold, callback);
  }
  return {};
}

}  // namespace korvane
