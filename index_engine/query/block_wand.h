// Block-max WAND: top-k traversal of term scorers that skips whole postings
// blocks whose best possible score cannot beat the threshold. Each term's
// `max_score` picks the pivot document; each block's bound decides whether
// the pivot's blocks are worth decoding. The callback sees only documents
// scoring strictly above the threshold in force and returns the new one.
#pragma once

#include <vector>

#include "index_engine/query/term_scorer.h"
#include "index_engine/query/weight.h"

namespace korvane {

// What a traversal did, for measuring it: documents whose score was
// computed, and times the pivot's blocks (or, for one term, a block) were
// passed over undecoded.
struct BlockWandStats {
  uint64_t docs_scored = 0;
  uint64_t blocks_skipped = 0;
};

// The union of `scorers` (in clause order), each document scored with the
// sum of its terms' scores.
void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback,
                BlockWandStats* stats = nullptr);

// One term: blocks whose bound is strictly below the threshold are passed
// over through the skip data alone.
void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback,
                              BlockWandStats* stats = nullptr);

}  // namespace korvane
