// An index folder whose segments the tests write one by one through the
// segment writer, so that the reading side can be checked against
// documents whose every term, position and norm is known.
//
// Schema: "title" text with positions, norms, stored; "tag" text indexed
// with document ids only, no norms, not stored (one token per text); "note"
// text stored only; "size" u64 not indexed. Titles are lowercase words
// between spaces, one position per word.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_meta.h"

namespace korvane::testing {

struct FixtureDoc {
  std::string title;
  std::string tag;  // the document has no tag when empty
  std::string note;
};

struct SegmentOptions {
  // Documents marked deleted in the segment's delete file.
  std::vector<uint32_t> deleted;
  Opstamp delete_opstamp = 7;
  // Remove the positions file after writing.
  bool drop_positions_file = false;
};

class IndexFixture {
 public:
  IndexFixture();

  const Index& index() const { return index_; }
  const quelto::testing::TempDir& dir() const { return dir_; }
  Field title() const { return Field(0); }
  Field tag() const { return Field(1); }
  Field note() const { return Field(2); }
  Field size() const { return Field(3); }

  // Writes one complete segment and returns its final meta.
  SegmentMeta write_segment(const std::vector<FixtureDoc>& docs, const SegmentOptions& options = {});
  // Saves these segments as the committed ones.
  void commit(const std::vector<SegmentMeta>& segments, Opstamp opstamp = 1);

  static Schema schema();

 private:
  quelto::testing::TempDir dir_;
  Index index_;
};

}  // namespace korvane::testing
