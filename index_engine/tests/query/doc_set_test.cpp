/*
 * Checks the behaviour that document sets, scorers and weights get from their base classes and
 * free functions, by running it over a small in-memory scorer. That scorer keeps its position as
 * an index into a list of ids, and the inherited seeking, buffering and counting are driven
 * through its few overrides. These operations move the set forward and nothing rewinds it, so a
 * test builds a new scorer wherever it needs the first document again. Further tests cover
 * threshold pruning, type-checked downcasts and the building of explanations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "index_engine/query/explanation.h"
#include "index_engine/query/scorer.h"
#include "index_engine/query/weight.h"

namespace korvane {
namespace {

// A scorer over fixed documents and scores that relies on every shared form.
class SharedFormsScorer final : public Scorer {
 public:
  explicit SharedFormsScorer(std::vector<DocId> docs, std::vector<Score> scores = {})
      : docs_(std::move(docs)), scores_(std::move(scores)) {}
  // The index stops at the end of the list, so advancing an exhausted set keeps giving TERMINATED
  // instead of running past the vector.
  DocId advance() override {
    if (at_ < docs_.size()) ++at_;
    return doc();
  }
  DocId doc() const override { return at_ < docs_.size() ? docs_[at_] : TERMINATED; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }
  // The bounds-checked at() throws when no score was given for the position, so a scorer built
  // from ids alone must not be asked for its score.
  Score score() override { return scores_.at(at_); }

 private:
  std::vector<DocId> docs_;
  std::vector<Score> scores_;
  size_t at_ = 0;
};

class OtherScorer final : public Scorer {
 public:
  DocId advance() override { return TERMINATED; }
  DocId doc() const override { return TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  Score score() override { return 0.0f; }
};

// Counting takes a view, not a BitSet, so the set is serialized and opened again from its bytes.
BitSetView alive_set(uint32_t max_value, const std::vector<uint32_t>& alive_docs) {
  BitSet set = BitSet::with_max_value(max_value);
  for (uint32_t doc : alive_docs) set.insert(doc);
  std::vector<uint8_t> bytes;
  set.serialize_into(bytes);
  return *BitSetView::open(OwnedBytes::from_vec(bytes));
}

TEST(DocSet, SharedSeek) {
  struct Case {
    std::vector<DocId> targets;
    std::vector<DocId> want;
  };
  for (const Case& c : std::vector<Case>{
           {{3}, {3}},
           {{4, 4, 1}, {7, 7, 7}},
           {{8, 100}, {9, TERMINATED}},
           {{TERMINATED}, {TERMINATED}},
       }) {
    // Each case starts on a new set at 3, and its seeks follow one another. With {4, 4, 1} the
    // first seek moves to 7, the second stays because 7 already satisfies 4, and the third stays
    // because a target behind the position never moves the set back.
    SharedFormsScorer set({3, 7, 9});
    for (size_t i = 0; i < c.targets.size(); ++i) EXPECT_EQ(set.seek(c.targets[i]), c.want[i]);
  }
}

TEST(DocSet, SharedFillBuffer) {
  SharedFormsScorer set({1, 2, 5, 8, 13});
  std::vector<DocId> buffer(3);
  // An empty buffer must take nothing and leave the set on its first document.
  EXPECT_EQ(set.fill_buffer(std::span(buffer).first(0)), 0u);
  EXPECT_EQ(set.doc(), 1u);
  // Filling begins with the current document, not the one after it, and stops on the first
  // document not copied, here 8.
  EXPECT_EQ(set.fill_buffer(buffer), 3u);
  EXPECT_EQ(buffer, (std::vector<DocId>{1, 2, 5}));
  EXPECT_EQ(set.doc(), 8u);
  std::vector<DocId> longer(10);
  // Just 8 and 13 remain, so the return value, not the buffer size, tells how many entries were
  // written.
  EXPECT_EQ(set.fill_buffer(longer), 2u);
  EXPECT_EQ(longer[1], 13u);
  EXPECT_EQ(set.doc(), TERMINATED);
  EXPECT_EQ(set.fill_buffer(longer), 0u);
}

TEST(DocSet, SharedCountsConsumeTheSet) {
  const BitSetView alive = alive_set(20, {2, 5, 13, 19});
  SharedFormsScorer set({1, 2, 5, 8, 13, 30});  // 30 lies past the alive set
  // Counting starts from the current document. After this step 2, 5, 8, 13 and 30 remain, of which
  // 2, 5 and 13 are alive, giving 3.
  set.advance();
  EXPECT_EQ(set.count(alive), 3u);
  EXPECT_EQ(set.doc(), TERMINATED);
  EXPECT_EQ(set.count(alive), 0u);
  SharedFormsScorer all({1, 2, 5});
  EXPECT_EQ(all.count_including_deleted(), 3u);
  EXPECT_EQ(all.count_including_deleted(), 0u);
  SharedFormsScorer again({1, 2, 5});
  // A null alive set means no deletions, so the three documents count; with the set below,
  // document 1 drops out and 2 remain.
  EXPECT_EQ(count_in_segment(again, nullptr), 3u);
  SharedFormsScorer live({1, 2, 5});
  EXPECT_EQ(count_in_segment(live, &alive), 2u);
}

TEST(EmptyScorer, HasNoDocument) {
  EmptyScorer scorer;
  std::vector<DocId> buffer(4);
  EXPECT_EQ(scorer.doc(), TERMINATED);
  EXPECT_EQ(scorer.advance(), TERMINATED);
  EXPECT_EQ(scorer.seek(0), TERMINATED);
  EXPECT_EQ(scorer.seek(TERMINATED), TERMINATED);
  EXPECT_EQ(scorer.fill_buffer(buffer), 0u);
  EXPECT_EQ(scorer.size_hint(), 0u);
  EXPECT_EQ(scorer.count(alive_set(8, {1})), 0u);
  EXPECT_EQ(scorer.count_including_deleted(), 0u);
  EXPECT_EQ(scorer.score(), 0.0f);
}

TEST(Weight, VisitingAndPruningTheSharedWay) {
  const Score nan = std::numeric_limits<Score>::quiet_NaN();
  {
    SharedFormsScorer scorer({1, 4, 6}, {0.5f, 2.0f, 1.0f});
    std::vector<std::pair<DocId, Score>> seen;
    for_each_scored(scorer, [&](DocId doc, Score score) { seen.emplace_back(doc, score); });
    EXPECT_EQ(seen, (std::vector<std::pair<DocId, Score>>{{1, 0.5f}, {4, 2.0f}, {6, 1.0f}}));
  }
  // Only scores strictly above the threshold in force reach the callback;
  // the callback raises the threshold.
  SharedFormsScorer scorer({1, 2, 3, 4, 5, 6}, {1.0f, 1.5f, nan, 1.5f, 1.2f, 3.0f});
  std::vector<DocId> passed;
  // Traced from threshold 1.0: document 1 ties and is dropped, 2 passes and raises the threshold
  // to 1.5, 3 fails because a comparison with NaN is false, 4 ties, 5 is lower, and 6 passes with
  // 3.0.
  for_each_above(scorer, 1.0f, [&](DocId doc, Score score) {
    passed.push_back(doc);
    return score;
  });
  EXPECT_EQ(passed, (std::vector<DocId>{2, 6}));
}

TEST(Scorer, TypeIdentityPicksOutTheConcreteClass) {
  std::unique_ptr<Scorer> scorer = std::make_unique<SharedFormsScorer>(std::vector<DocId>{4});
  EXPECT_TRUE(scorer->is<SharedFormsScorer>());
  EXPECT_FALSE(scorer->is<OtherScorer>());
  EXPECT_EQ(scorer->type_id(), std::type_index(typeid(SharedFormsScorer)));
  EXPECT_EQ(scorer->as<OtherScorer>(), nullptr);
  ASSERT_NE(scorer->as<SharedFormsScorer>(), nullptr);
  EXPECT_EQ(scorer->as<SharedFormsScorer>()->doc(), 4u);

  // The owning pointer is passed by reference and is emptied just when the type matches, so a
  // failed cast does not destroy the scorer.
  auto not_it = downcast_owned<OtherScorer>(scorer);
  EXPECT_EQ(not_it, nullptr);
  ASSERT_NE(scorer, nullptr);  // left with its owner
  auto owned = downcast_owned<SharedFormsScorer>(scorer);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(scorer, nullptr);
  std::shared_ptr<Scorer> shared = std::make_shared<OtherScorer>();
  EXPECT_NE(downcast_shared<OtherScorer>(shared), nullptr);
  EXPECT_EQ(downcast_shared<SharedFormsScorer>(shared), nullptr);
}

TEST(Explanation, BuildingAndTheNoMatchFailure) {
  Explanation e = Explanation::make("sum", 3.0f);
  e.add_const("a", 1.0f);
  e.add_detail(Explanation::make("b", 2.0f));
  e.add_context("term");
  EXPECT_EQ(e.details.size(), 2u);
  EXPECT_EQ(e.details[0], Explanation::make("a", 1.0f));
  EXPECT_EQ(e.context, std::vector<std::string>{"term"});
  const EngineError error = does_not_match(42);
  EXPECT_EQ(error.kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(error.text(), "Document #(42) does not match");
}

}  // namespace
}  // namespace korvane
