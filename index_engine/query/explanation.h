// `Explanation`: how one document's score came about, as a tree of labelled
// numbers. A node holds what its number is, the number, the parts it was
// computed from and free notes (a term weight adds the term it scored).
// There is no text or serial form; callers read the fields.
#pragma once

#include <string>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/query/score.h"

namespace korvane {

struct Explanation {
  std::string description;
  std::vector<Explanation> details;
  std::vector<std::string> context;
  Score value = 0.0f;

  static Explanation make(std::string description, Score value) {
    return Explanation{std::move(description), {}, {}, value};
  }

  void add_detail(Explanation child) { details.push_back(std::move(child)); }
  void add_const(std::string child_description, Score child_value) {
    details.push_back(make(std::move(child_description), child_value));
  }
  void add_context(std::string text) { context.push_back(std::move(text)); }

  bool operator==(const Explanation&) const = default;
};

// The failure of an `explain` for a document its weight does not match.
inline EngineError does_not_match(DocId doc) {
  return EngineError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

}  // namespace korvane
