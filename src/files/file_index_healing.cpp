/*
 * Tells damaged index files from passing read failures and keeps unsound segments out of merges.
 * Both the log policy's proposals and the store's request for one large merge go through `sound`,
 * which reads the files with `check_segment_files` and lets `is_damage` choose between
 * `on_damage_` and a warning. In either case those segments are not offered for merging this time.
 */
#include "src/files/file_index_healing.h"

#include <algorithm>
#include <variant>

#include "common/log.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/streamed_checksums.h"

namespace quelto::files {
namespace {

constexpr std::string_view kFileIndexHealingLog = "app::files";
// Large enough that reading costs few system calls, small beside what
// indexing and searching hold.
constexpr size_t kCheckBufferBytes = 1 << 20;

// These two kinds mean that bytes were read but made no sense or ended too early; other kinds say
// nothing about the content.
bool refuses_decoding(const common::IoError& error) {
  return error.kind() == common::IoErrorKind::InvalidData || error.kind() == common::IoErrorKind::UnexpectedEof;
}

}  // namespace

bool is_damage(const korvane::EngineError& error) {
  using korvane::ErrorKind;
  switch (error.kind()) {
    case ErrorKind::DataCorruption:
    case ErrorKind::IncompatibleIndex:
      return true;
    case ErrorKind::IoError:
      return refuses_decoding(error.io_error());
    case ErrorKind::OpenReadError: {
      const auto& value = error.open_read_error().value;
      if (std::holds_alternative<korvane::OpenReadError::FileDoesNotExist>(value)) return true;
      const auto* io = std::get_if<korvane::OpenReadError::IoError>(&value);
      return io != nullptr && refuses_decoding(io->io_error);
    }
    // A kind not listed above counts as a passing failure, so it never gets the index replaced.
    default:
      return false;
  }
}

korvane::Result<void> check_segment_files(const korvane::Index& index, const std::string& folder,
                                          const std::vector<korvane::SegmentMeta>& segments) {
  std::vector<uint8_t> buffer(kCheckBufferBytes);
  for (const korvane::SegmentMeta& meta : segments) {
    if (auto checked = korvane::verify_checksums_streamed(korvane::Segment(index, meta), folder, buffer); !checked)
      return checked;
  }
  return {};
}

std::vector<korvane::MergeCandidate> CheckingMergePolicy::compute_merge_candidates(
    const std::vector<korvane::SegmentMeta>& segments) const {
  std::vector<korvane::MergeCandidate> candidates = log_.compute_merge_candidates(segments);
  // A candidate holds only ids, so its metas are looked up first. One unsound segment drops the
  // whole candidate: of {A, B} and {C, D} with B damaged, {C, D} stays.
  std::erase_if(candidates, [&](const korvane::MergeCandidate& candidate) {
    std::vector<korvane::SegmentMeta> proposed;
    for (const korvane::SegmentMeta& meta : segments)
      if (std::find(candidate.segment_ids.begin(), candidate.segment_ids.end(), meta.id()) != candidate.segment_ids.end())
        proposed.push_back(meta);
    return !sound(proposed);
  });
  return candidates;
}

std::vector<korvane::SegmentMeta> CheckingMergePolicy::mergeable(const std::vector<korvane::SegmentMeta>& segments) const {
  std::vector<korvane::SegmentMeta> kept = korvane::segments_within_max_docs(segments, log_.max_docs_before_merge);
  // The count is tested first, so that a lone segment costs no file reads.
  if (kept.size() < 2 || !sound(kept)) return {};
  return kept;
}

bool CheckingMergePolicy::sound(const std::vector<korvane::SegmentMeta>& segments) const {
  auto checked = check_segment_files(index_, folder_, segments);
  if (checked) return true;
  if (is_damage(checked.error())) {
    // Several candidates may report in one call; `FileIndexStore::report_damage` keeps the first
    // reason and ignores the others.
    on_damage_(checked.error().display());
  } else {
    // Not the files' fault (a passing failure to read them): the merge
    // waits for the next proposal.
    log::warn(kFileIndexHealingLog, "the segments of the file index in {} could not be checked before a merge: {}",
              folder_, checked.error().display());
  }
  return false;
}

}  // namespace quelto::files
