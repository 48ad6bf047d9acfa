// Block-max WAND: top-k traversal of term scorers that skips whole postings
// blocks whose best possible score cannot beat the threshold. Each term's
// `max_score` picks the pivot document; each block's bound decides whether
// the pivot's blocks are worth decoding. The callback sees only documents
// scoring strictly above the threshold in force and returns the new one.
#pragma once

#include <vector>

#include "index_engine/common/bitset.h"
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

// The union of `scorers`, each document scored with the sum of its terms'
// scores added as the union adds them: in clause order. `clause_terms`
// names the scorer of each clause in clause order, a term named by several
// clauses being read once (empty: one clause per scorer, in their order).
void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback,
                BlockWandStats* stats = nullptr, std::vector<uint32_t> clause_terms = {});

// One term: blocks whose bound does not exceed the threshold (no document
// of theirs could pass it) are passed over through the skip data alone.
void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback,
                              BlockWandStats* stats = nullptr);

// The documents of a union of term scorers (`lead`) held by every one of
// the `required` term scorers too. The clauses are scored as an
// intersection adds them: `order` lists the clause slots (the lead's slot
// is `lead_slot`, the required ones fill the others in turn) left, right,
// then the rest, and a document scores (left + right) + (0 + rest...); with
// no required clause `order` is {0} and a document scores its union. The
// lead is traversed as block-max WAND with each required clause counted at
// its `max_score` until it is found on the candidate document. A required
// clause read without frequencies may come with its documents as bits
// (`required_bits`, empty or one per required clause, null for none): it is
// then looked up and scored on the candidate without moving. The lead's
// clauses are `lead_clause_terms`, as for `block_wand`.
void block_wand_intersection(std::vector<TermScorer> lead, size_t lead_slot, std::vector<TermScorer> required,
                             const std::vector<size_t>& order, Score threshold, const PruningCallback& callback,
                             BlockWandStats* stats = nullptr, const std::vector<const BitSet*>& required_bits = {},
                             std::vector<uint32_t> lead_clause_terms = {});

}  // namespace korvane
