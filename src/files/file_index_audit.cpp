#include "src/files/file_index_audit.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/log.h"
#include "src/files/file_index_healing.h"

namespace quelto::files {
namespace {

constexpr std::string_view kFileIndexAuditLog = "app::files";
constexpr const char* kIndexCheckPeriodVariable = "QUELTO_INDEX_CHECK_PERIOD_MS";

// The audit yields to all else the machine does: the lowest CPU priority,
// which Linux keeps per thread, and the idle I/O class (read only when the
// disk has nothing else to do). A refusal leaves the thread as it was.
void lower_audit_thread_priority() {
  const auto thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), 19);
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassIdle = 3;
  constexpr int kIoprioClassShift = 13;
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, thread_id, kIoprioClassIdle << kIoprioClassShift);
}

// Whether the index still lists the segment as it was checked (the same
// deletes): a merge may have replaced it and its files gone meanwhile,
// which is no damage.
bool still_listed(const korvane::Index& index, const korvane::SegmentMeta& checked) {
  auto listed = index.searchable_segment_metas();
  if (!listed) return true;  // the listing fails too: the index is what is damaged
  return std::any_of(listed->begin(), listed->end(), [&](const korvane::SegmentMeta& meta) {
    return meta.id() == checked.id() && meta.deletes() == checked.deletes();
  });
}

}  // namespace

std::chrono::milliseconds index_check_period() {
  const char* value = std::getenv(kIndexCheckPeriodVariable);
  if (value == nullptr || *value == '\0') return kIndexCheckPeriod;
  char* end = nullptr;
  const long long millis = std::strtoll(value, &end, 10);
  if (*end != '\0' || millis <= 0) return kIndexCheckPeriod;
  return std::chrono::milliseconds(millis);
}

std::vector<korvane::SegmentMeta> SegmentCheckSchedule::due(const std::vector<korvane::SegmentMeta>& listed,
                                                            Clock::time_point now) {
  std::unordered_map<korvane::SegmentId, Clock::time_point> kept;
  std::vector<std::pair<Clock::time_point, korvane::SegmentMeta>> due;
  for (const korvane::SegmentMeta& meta : listed) {
    const auto known = good_since_.find(meta.id());
    const Clock::time_point good_since = known == good_since_.end() ? now : known->second;
    kept.emplace(meta.id(), good_since);
    if (now - good_since >= period_) due.emplace_back(good_since, meta);
  }
  good_since_ = std::move(kept);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<korvane::SegmentMeta> metas;
  metas.reserve(due.size());
  for (auto& [since, meta] : due) metas.push_back(std::move(meta));
  return metas;
}

SegmentCheckSchedule::Clock::time_point SegmentCheckSchedule::next_due(Clock::time_point now) const {
  Clock::time_point next = now + period_;
  for (const auto& [id, since] : good_since_) next = std::min(next, since + period_);
  return next;
}

FileIndexAudit::FileIndexAudit(std::chrono::milliseconds period, Current current, OnDamage on_damage)
    : current_(std::move(current)), on_damage_(std::move(on_damage)), schedule_(period) {
  thread_ = common::NamedThread("index-check", [this] { run(); });
}

void FileIndexAudit::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  std::call_once(joined_, [this] {
    if (thread_.joinable()) thread_.join();
  });
}

void FileIndexAudit::run() {
  lower_audit_thread_priority();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    const auto next = check_due();
    lock.lock();
    stop_changed_.wait_until(lock, next, [this] { return stopping_; });
  }
}

SegmentCheckSchedule::Clock::time_point FileIndexAudit::check_due() {
  using Clock = SegmentCheckSchedule::Clock;
  const AuditedIndex audited = current_();
  if (generation_ != audited.generation) {
    schedule_.clear();
    generation_ = audited.generation;
  }
  const Clock::time_point now = Clock::now();
  auto listed = audited.index.searchable_segment_metas();
  if (!listed) {
    if (is_damage(listed.error())) on_damage_(audited.generation, listed.error().display());
    return schedule_.next_due(now);
  }
  for (const korvane::SegmentMeta& meta : schedule_.due(*listed, now)) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    auto checked = check_segment_files(audited.index, audited.folder, {meta});
    if (!checked && is_damage(checked.error())) {
      // Changed by a merge or a commit meanwhile: due again at once, as the
      // index lists it now.
      if (!still_listed(audited.index, meta)) continue;
      // Reported once: the index is set aside and a new generation takes
      // its place; nothing more is checked of this one.
      on_damage_(audited.generation, checked.error().display());
      schedule_.clear();
      return schedule_.next_due(Clock::now());
    }
    if (!checked) {
      // Not the files' fault (a passing failure to read them): checked
      // again a period later.
      log::warn(kFileIndexAuditLog, "the files of the file index in {} could not be checked: {}", audited.folder,
                checked.error().display());
    }
    schedule_.checked(meta.id(), Clock::now());
  }
  return schedule_.next_due(Clock::now());
}

}  // namespace quelto::files
