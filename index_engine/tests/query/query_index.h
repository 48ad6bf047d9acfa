// Small indexes for query tests, each segment written through the segment
// writer over any schema. Texts arrive pre-tokenized, so that every term,
// position and norm of a test is known whatever the field's tokenizer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/core/searcher.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/schema.h"

namespace korvane::testing {

// One document. A field may be given several values; the segment writer
// then goes on with the positions of a later value after a gap of one.
class TestDoc {
 public:
  // Words split at spaces, one position each.
  TestDoc& text(Field field, std::string_view words);
  TestDoc& u64(Field field, uint64_t value);
  TestDoc& i64(Field field, int64_t value);

  const Document& document() const { return document_; }

 private:
  Document document_;
};

class QueryIndex {
 public:
  explicit QueryIndex(Schema schema);

  // Writes one segment of `docs` with `deleted` marked deleted, and adds it
  // to the committed segments.
  void add_segment(const std::vector<TestDoc>& docs, const std::vector<uint32_t>& deleted = {});
  // A searcher over the segments added so far, in the order they were added.
  Searcher searcher() const;

  const Index& index() const { return index_; }

 private:
  quelto::testing::TempDir dir_;
  Index index_;
  std::vector<SegmentMeta> segments_;
};

// Text documents over one field, one per text.
std::vector<TestDoc> text_docs(Field field, const std::vector<std::string>& texts);

}  // namespace korvane::testing

namespace korvane::testing {

// The schema most query tests use.
struct TestFields {
  static constexpr Field body{0};      // text: positions and norms
  static constexpr Field tag{1};       // text: document ids only, no norms
  static constexpr Field freqs{2};     // text: frequencies and norms, no positions
  static constexpr Field off{3};       // text: stored only, not indexed
  static constexpr Field num{4};       // u64, indexed
  static constexpr Field signed_num{5};  // i64, indexed
  static constexpr Field freqs_no_norms{6};  // text: frequencies, no norms
  static Schema schema();
};

}  // namespace korvane::testing
