// The check of the file index's files against their checksums while the
// program runs. The index is checked whole when it opens; damage that
// arrives afterwards (a disk handing back other bytes than were written)
// and decodes cleanly gives other answers rather than errors, and would
// last until the next start. So each segment is checked again once a period
// after it was last known good, on a thread of its own at the lowest CPU and
// I/O priority, reading its files in pieces as the open does (no maps,
// nothing left resident): searches and commits never wait for it. Damage
// found is reported as a search's would be, and the index is set aside as
// at the start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/thread.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment_meta.h"

namespace quelto::files {

// How long a segment goes unchecked at most. A check of every segment of an
// index of a million names (61 MB) costs 20-35 ms from the page cache: every
// five minutes that is a hundredth of a percent of one core, and damage
// that searches do not trip over gives other answers for five minutes at
// most instead of until the next start, which may be days away.
inline constexpr std::chrono::milliseconds kIndexCheckPeriod = std::chrono::minutes(5);

// The period in use: `kIndexCheckPeriod`, unless the environment holds
// QUELTO_INDEX_CHECK_PERIOD_MS (test support: the program tests cannot
// wait minutes for a check; not a setting).
std::chrono::milliseconds index_check_period();

// Which segments are due for a check. A segment first seen is known good
// then: the open checked those it found, and this run wrote those that came
// later (a new index's all).
class SegmentCheckSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SegmentCheckSchedule(Clock::duration period) : period_(period) {}

  // Takes up the segments the index lists now (those no longer listed are
  // forgotten) and gives those a period past their last good check, the
  // longest unchecked first.
  std::vector<korvane::SegmentMeta> due(const std::vector<korvane::SegmentMeta>& listed, Clock::time_point now);
  // The segment was found sound (or could not be read for a passing reason)
  // at `now`: it is due again a period later.
  void checked(const korvane::SegmentId& id, Clock::time_point now) { good_since_[id] = now; }
  // When the next segment taken up falls due; a period after `now` when
  // there is none.
  Clock::time_point next_due(Clock::time_point now) const;
  // Forgets every segment (a new index took the old one's place).
  void clear() { good_since_.clear(); }

 private:
  Clock::duration period_;
  std::unordered_map<korvane::SegmentId, Clock::time_point> good_since_;
};

// The index the audit checks: the one searches read now, its folder, and
// the generation to report damage about.
struct AuditedIndex {
  korvane::Index index;
  std::string folder;
  uint64_t generation = 0;
};

// Runs the checks on a thread of its own from construction until `stop`.
class FileIndexAudit {
 public:
  using Current = std::function<AuditedIndex()>;
  using OnDamage = std::function<void(uint64_t generation, std::string reason)>;

  FileIndexAudit(std::chrono::milliseconds period, Current current, OnDamage on_damage);
  ~FileIndexAudit() { stop(); }
  FileIndexAudit(const FileIndexAudit&) = delete;
  FileIndexAudit& operator=(const FileIndexAudit&) = delete;

  // Ends the thread once the file it reads is done; from any thread but the
  // audit's own, any number of times.
  void stop();

 private:
  void run();
  // Checks the segments due; when to look again.
  SegmentCheckSchedule::Clock::time_point check_due();

  Current current_;
  OnDamage on_damage_;
  SegmentCheckSchedule schedule_;
  std::optional<uint64_t> generation_;  // of the index `schedule_` is about

  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::once_flag joined_;
  common::NamedThread thread_;
};

}  // namespace quelto::files
