// How the file index finds out that its files are damaged, wherever the
// damage shows: in the check of every file against its checksum when the
// index opens, in a segment about to be merged, in a search or a commit
// that meets it. Found while the index is in use, it is reported once; the
// store then sets the index aside and starts a new one (see
// `FileIndexStore::report_damage`).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/indexer/log_merge_policy.h"
#include "index_engine/indexer/merge_policy.h"

namespace quelto::files {

// Whether an engine error says that the index's files are damaged (a
// checksum, a decoder or a footer refusing what it read, a segment file
// missing or of another format), rather than that the system could not read
// or write them (a full disk, a folder that cannot be written, a permission).
bool is_damage(const korvane::EngineError& error);

// Checks every file of `segments` against the checksum in its footer; the
// first failure. Each file is read in pieces through a buffer of fixed size,
// not mapped (see `korvane::verify_checksums_streamed`), so that checking an
// index of any size costs the same memory and leaves nothing resident.
korvane::Result<void> check_segment_files(const korvane::Index& index, const std::string& folder,
                                          const std::vector<korvane::SegmentMeta>& segments);

// The index's merge policy: the engine's log merge policy, whose proposals
// are checked first. A merge copies its segments' files, so it checks them
// and refuses damaged ones; that refusal would only be logged, and the same
// merge proposed again after every commit. Checked here, the damage goes to
// `on_damage` instead and the damaged segment is not proposed.
class CheckingMergePolicy final : public korvane::MergePolicy {
 public:
  CheckingMergePolicy(korvane::Index index, std::string folder, std::function<void(std::string)> on_damage)
      : index_(std::move(index)), folder_(std::move(folder)), on_damage_(std::move(on_damage)) {}

  std::string debug() const override { return "Checking" + log_.debug(); }
  std::vector<korvane::MergeCandidate> compute_merge_candidates(
      const std::vector<korvane::SegmentMeta>& segments) const override;
  // The committed segments the log policy would ever merge, when they can
  // be merged into one and their files are sound.
  std::vector<korvane::SegmentMeta> mergeable(const std::vector<korvane::SegmentMeta>& segments) const;

 private:
  bool sound(const std::vector<korvane::SegmentMeta>& segments) const;

  korvane::LogMergePolicy log_;
  korvane::Index index_;
  std::string folder_;
  std::function<void(std::string)> on_damage_;
};

}  // namespace quelto::files
