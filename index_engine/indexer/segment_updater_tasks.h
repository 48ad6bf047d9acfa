// The work handed to the segment updater's own thread: a finished segment
// entering the uncommitted register, a commit, the end of a merge, and
// garbage collection. Workers and committers block until the updater thread
// has run their task; a merge hands over its end step and lets its thread
// go. Tasks run one at a time in the order handed over, so changes of the
// segment sets never interleave.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "index_engine/core/opstamp.h"
#include "index_engine/indexer/segment_entry.h"
#include "index_engine/indexer/segment_updater.h"

namespace korvane {

// The text a caller gets when its task ended without a result.
inline constexpr std::string_view kUpdaterTaskLost = "A segment_updater future did not success. This should never happen.";
inline constexpr std::string_view kUpdaterKilled = "Segment updater killed";

// Runs `body` on the updater thread and waits for its result. Refused once
// the updater is killed. The task lets go of its updater clone before it
// answers, so the last clone is never released on the updater's own thread.
// A body that throws, or a task dropped unrun, answers `SystemError`.
Result<void> run_updater_task(const std::shared_ptr<SegmentUpdater>& updater,
                              std::function<Result<void>(SegmentUpdater&)> body);

// Queues `body` on the updater thread without waiting; `answer` gets its
// result exactly once, on the updater thread after the task let go of its
// updater clone, or at once when the updater is killed (the body is then
// dropped unrun).
void spawn_updater_task(const std::shared_ptr<SegmentUpdater>& updater,
                        std::function<Result<void>(SegmentUpdater&)> body,
                        std::function<void(Result<void>)> answer);

// A worker's finished segment enters the uncommitted register; merges are
// then considered.
Result<void> schedule_add_segment_blocking(const std::shared_ptr<SegmentUpdater>& updater, SegmentEntry entry);

// Purges deletes up to `opstamp`, commits the registers, saves the meta
// file, collects garbage and considers merges.
Result<void> schedule_commit_blocking(const std::shared_ptr<SegmentUpdater>& updater, Opstamp opstamp,
                                      std::optional<std::string> payload);

// Removes the managed files that no live segment meta needs.
Result<GarbageCollectionResult> garbage_collect_files(const SegmentUpdater& updater);

}  // namespace korvane
