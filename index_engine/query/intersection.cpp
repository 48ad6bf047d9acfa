/*
 * Combines a list of scorers into one that yields the documents they share, with two leading term
 * scorers taken out of their boxes and held by value, and other pairs left boxed.
 */
#include "index_engine/query/intersection.h"

namespace korvane {

std::unique_ptr<Scorer> intersect_scorers(std::vector<std::unique_ptr<Scorer>> scorers) {
  if (scorers.empty()) return std::make_unique<EmptyScorer>();
  if (scorers.size() == 1) return std::move(scorers.front());
  // After the sort the two smallest hints lead: hints 500, 20 and 90 give 20 as left, 90 as right
  // and 500 in `others`.
  std::stable_sort(scorers.begin(), scorers.end(), [](const std::unique_ptr<Scorer>& a, const std::unique_ptr<Scorer>& b) {
    return a->size_hint() < b->size_hint();
  });
  std::vector<std::unique_ptr<Scorer>> others;
  for (size_t i = 2; i < scorers.size(); ++i) others.push_back(std::move(scorers[i]));
  std::unique_ptr<Scorer> result;
  if (scorers[0]->is<TermScorer>() && scorers[1]->is<TermScorer>()) {
    TermScorer left = std::move(*scorers[0]->as<TermScorer>());
    TermScorer right = std::move(*scorers[1]->as<TermScorer>());
    result = std::make_unique<TermIntersectionScorer>(std::move(left), std::move(right), std::move(others));
  } else {
    result = std::make_unique<BoxedIntersectionScorer>(std::move(scorers[0]), std::move(scorers[1]), std::move(others));
  }
  // The constructor has already aligned the children, so `doc()` here is the first shared
  // document.
  if (result->doc() == TERMINATED) return std::make_unique<EmptyScorer>();
  return result;
}

}  // namespace korvane
