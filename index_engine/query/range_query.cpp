/*
 * Matches documents that hold a term between two byte bounds. `new_term_bounds` reduces the bound
 * terms to their value bytes, `weight` checks the field's type and passes the bounds on, and
 * `RangeWeight::scorer` walks the segment's terms in that range, marking the documents of each.
 * That work is done while the scorer is built, so iterating it later touches only the bit set.
 * `explain` builds the same scorer to test a single document.
 */
#include "index_engine/query/range_query.h"

#include <stdexcept>

#include "common/debug_text.h"
#include "index_engine/core/searcher.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/query/bitset_doc_set.h"
#include "index_engine/query/const_scorer.h"
#include "index_engine/termdict/term_streamer.h"

namespace korvane {
namespace {

BytesBound convert_bound(Field field, const TermBound& bound) {
  // This return has to come first, because an unbounded side holds no value to dereference.
  if (bound.kind == BoundKind::Unbounded) return BytesBound::unbounded();
  if (bound.value->field() != field) throw std::logic_error("A range bound must be a term of the query's field");
  const auto bytes = bound.value->value_bytes();
  // The bytes are copied into a vector of their own, so the query does not depend on the caller's
  // term staying alive.
  return BytesBound{bound.kind, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

std::string bound_debug(const BytesBound& bound) {
  if (bound.kind == BoundKind::Unbounded) return "Unbounded";
  std::vector<std::string> bytes;
  for (uint8_t byte : *bound.value) bytes.push_back(std::to_string(byte));
  return quelto::common::DebugTuple(bound.kind == BoundKind::Included ? "Included" : "Excluded")
      .field(quelto::common::debug_list(bytes))
      .finish();
}

}  // namespace

RangeQuery RangeQuery::new_term_bounds(Field field, Type value_type, const TermBound& left, const TermBound& right) {
  return RangeQuery(field, value_type, convert_bound(field, left), convert_bound(field, right));
}

std::string RangeQuery::debug() const {
  return quelto::common::DebugStruct("RangeQuery")
      .field("field", field_.debug())
      .field("value_type", type_debug_name(value_type_))
      .field("left_bound", bound_debug(left_bound_))
      .field("right_bound", bound_debug(right_bound_))
      .finish();
}

Result<std::unique_ptr<Weight>> RangeQuery::weight(const Searcher& searcher, bool) const {
  // The type can only be checked here, since the query is built without a schema. The scoring flag
  // is ignored because the score is constant either way.
  const Type field_type = searcher.schema().get_field_entry(field_).field_type().value_type();
  if (field_type != value_type_) {
    return std::unexpected(EngineError::schema_error(
        "Create a range query of the type " + std::string(type_debug_name(value_type_)) +
        ", when the field given was of type " + std::string(type_debug_name(field_type))));
  }
  return std::unique_ptr<Weight>(std::make_unique<RangeWeight>(field_, left_bound_, right_bound_));
}

Result<std::unique_ptr<Scorer>> RangeWeight::scorer(const SegmentReader& reader, Score boost) const {
  // The bit set merges the terms' lists: if one term lists 3 and 9 and the next lists 1 and 3, the
  // result is 1, 3, 9, in order and with 3 once.
  BitSet docs = BitSet::with_max_value(reader.max_doc());
  auto inverted_index = reader.inverted_index(field_);
  if (!inverted_index) return std::unexpected(inverted_index.error());
  TermStreamerBuilder range = (*inverted_index)->terms().range();
  // At most one call is made for each side; an unbounded side adds no limit, so the stream is open
  // at that end.
  if (left_bound_.kind == BoundKind::Included) range.ge(*left_bound_.value);
  if (left_bound_.kind == BoundKind::Excluded) range.gt(*left_bound_.value);
  if (right_bound_.kind == BoundKind::Included) range.le(*right_bound_.value);
  if (right_bound_.kind == BoundKind::Excluded) range.lt(*right_bound_.value);
  auto stream = range.into_stream();
  if (!stream) return std::unexpected(stream.error());
  while (true) {
    auto has_term = stream->advance();
    if (!has_term) return std::unexpected(has_term.error());
    // A failed read has already returned above, so false here means the range is exhausted.
    if (!*has_term) break;
    auto block_postings =
        (*inverted_index)->read_block_postings_from_terminfo(stream->value(), IndexRecordOption::Basic);
    if (!block_postings) return std::unexpected(block_postings.error());
    // An empty block marks the end of the term's postings. `docs()` is read again only after
    // `advance()` has moved to the next block.
    for (auto block = block_postings->docs(); !block.empty(); block = block_postings->docs()) {
      for (DocId doc : block) {
        // Damaged postings must not set bits outside the segment.
        if (doc < reader.max_doc()) docs.insert(doc);
      }
      block_postings->advance();
    }
  }
  // The boost is handed to `ConstScorer` as the score of every match, however many terms in the
  // range a document holds.
  return std::unique_ptr<Scorer>(
      std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet::from_bitset(std::move(docs)), boost));
}

Result<Explanation> RangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  // Landing on a later document, or on the end, means `doc` is not in the range. The whole range
  // is gathered even for this one test.
  if ((*scorer)->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  // The value equals the boost of 1.0 given to the scorer above.
  return Explanation::make("RangeQuery", 1.0f);
}

}  // namespace korvane
