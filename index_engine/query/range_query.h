// `RangeQuery`: the documents holding at least one indexed term of a field
// whose value lies between two bounds, compared as the terms' value bytes
// (the term encoding keeps numeric order in byte order). Every match scores
// the boost. Each segment's matches are gathered once into a bit set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index_engine/query/query.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/field_type.h"
#include "index_engine/schema/term.h"

namespace korvane {

enum class BoundKind : uint8_t { Included, Excluded, Unbounded };

template <class T>
struct Bound {
  BoundKind kind = BoundKind::Unbounded;
  std::optional<T> value;

  static Bound included(T v) { return Bound{BoundKind::Included, std::move(v)}; }
  static Bound excluded(T v) { return Bound{BoundKind::Excluded, std::move(v)}; }
  static Bound unbounded() { return Bound{}; }
};

using TermBound = Bound<Term>;
using BytesBound = Bound<std::vector<uint8_t>>;

class RangeQuery final : public Query {
 public:
  // The bounds keep their terms' value bytes. A bound term of another field
  // breaks the caller's contract: `std::logic_error`.
  static RangeQuery new_term_bounds(Field field, Type value_type, const TermBound& left, const TermBound& right);

  Field field() const { return field_; }
  Type value_type() const { return value_type_; }
  const BytesBound& left_bound() const { return left_bound_; }
  const BytesBound& right_bound() const { return right_bound_; }

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<RangeQuery>(*this); }
  // RangeQuery { field: Field(0), value_type: U64, left_bound: Included([...]), right_bound: Unbounded }
  std::string debug() const override;
  // A field of another value type fails with `SchemaError` "Create a range
  // query of the type U64, when the field given was of type I64".
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;

 private:
  RangeQuery(Field field, Type value_type, BytesBound left, BytesBound right)
      : field_(field), value_type_(value_type), left_bound_(std::move(left)), right_bound_(std::move(right)) {}

  Field field_;
  Type value_type_;
  BytesBound left_bound_;
  BytesBound right_bound_;
};

class RangeWeight final : public Weight {
 public:
  RangeWeight(Field field, BytesBound left, BytesBound right)
      : field_(field), left_bound_(std::move(left)), right_bound_(std::move(right)) {}

  // A `ConstScorer` over the bit set of the segment's matches.
  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
  // "RangeQuery" with value 1.0.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  Field field_;
  BytesBound left_bound_;
  BytesBound right_bound_;
};

}  // namespace korvane
