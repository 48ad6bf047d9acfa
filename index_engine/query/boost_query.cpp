/*
 * Scales another query's scores by handing the factor down as a boost, and explains a document
 * with the scaled score on top and the inner explanation below it.
 */
#include "index_engine/query/boost_query.h"

#include "common/debug_text.h"

namespace korvane {

std::string Boost::debug() const {
  return "Boost(query=" + query_->debug() + ", boost=" + quelto::common::display_f32(boost_) + ")";
}

Result<std::unique_ptr<Weight>> Boost::weight(const Searcher& searcher, bool scoring_enabled) const {
  auto inner = query_->weight(searcher, scoring_enabled);
  if (!inner) return std::unexpected(inner.error());
  if (!scoring_enabled) return std::move(*inner);
  return std::unique_ptr<Weight>(std::make_unique<BoostWeight>(std::move(*inner), boost_));
}

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  // The factor enters as the scorer's boost, while `weight_->explain` takes none: an inner score
  // of 2 under factor 3 is headed 6 above a detail of 2.
  auto scorer = weight_->scorer(reader, boost_);
  if (!scorer) return std::unexpected(scorer.error());
  // This also positions the scorer, so it has to come before `score`.
  if ((*scorer)->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation explanation =
      Explanation::make("Boost x" + quelto::common::display_f32(boost_) + " of ...", (*scorer)->score());
  auto inner = weight_->explain(reader, doc);
  if (!inner) return std::unexpected(inner.error());
  explanation.add_detail(std::move(*inner));
  return explanation;
}

}  // namespace korvane
