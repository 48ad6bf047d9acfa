/*
 * Follows the change journal of one volume and feeds its changes to the index. The loop opens the
 * journal at the position kept in the store, reports once whether that worked, then reads batch
 * after batch until asked to stop. The changes of a batch go to the sink first and its last
 * position to the store afterwards, so a run cut off in between meets the batch again. An empty
 * batch leads to a pause, a failed read to a reopened journal.
 */
#include "src/files/journal_consumer.h"

#include <charconv>
#include <optional>

#include "common/log.h"
#include "src/files/exclusions.h"
#include "src/files/file_utils.h"
#include "src/files/path_kind.h"
#include "src/files/stop_wait.h"
#include "src/files/usn_journal.h"

namespace quelto::files {
namespace {

constexpr std::string_view kJournalConsumerLog = "app::files";

// The program's own index and store, and the recycle bin, whose letter case
// differs between Windows versions.
bool passed_over(std::string_view full_path) {
  if (full_path.find("queltocachedata") != std::string_view::npos) return true;
  // Folding touches A to Z only, so "C:/$Recycle.Bin/a" and "C:/$RECYCLE.BIN/a" both match while
  // other bytes stay as they are.
  std::string folded(full_path);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded.find("$recycle.bin") != std::string::npos;
}

// Falls back to 0 when there is no usable record; a missing one is normal on a first run and is
// not logged.
int64_t resume_position(KvStore& store, const std::string& key) {
  auto stored = store.get(key);
  if (!stored) {
    log::error(kJournalConsumerLog, "the journal position {} cannot be read: {}", key, stored.error().display());
    return 0;
  }
  if (!stored->has_value()) return 0;
  const std::string& text = **stored;
  int64_t position = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
  // Parsing stops at the first character that is no digit, so without the check of the end "12x"
  // would pass as 12.
  if (error != std::errc() || end != text.data() + text.size()) {
    log::error(kJournalConsumerLog, "the journal position {} is not a number: {}", key, text);
    return 0;
  }
  return position;
}

// Sends false on the way out unless a report was sent, so that whoever waits
// for the first report never waits for ever.
class OneReport {
 public:
  explicit OneReport(const std::function<void(bool)>& report) : report_(report) {}
  ~OneReport() {
    if (!sent_) send(false);
  }
  OneReport(const OneReport&) = delete;
  OneReport& operator=(const OneReport&) = delete;
  void send(bool opened) {
    if (sent_) return;
    sent_ = true;
    // The destructor sends too, and an exception leaving a destructor would end the program.
    try {
      report_(opened);
    } catch (...) {
      // The receiving side is gone; nobody is waiting any more.
    }
  }

 private:
  const std::function<void(bool)>& report_;
  bool sent_ = false;
};

}  // namespace

// One key per volume keeps consumers that share the store from overwriting each other's position.
std::string usn_resume_key(std::string_view volume) { return "usn#next_usn#" + std::string(volume); }

void usn_consume_loop(const std::function<void(bool)>& report, const std::string& volume, const std::string& letter,
                      const platform::ChangeJournals& journals, KvStore& store, FileIndexSink& sink,
                      const std::vector<std::string>& exclude, std::stop_token stop, JournalConsumerPauses pauses) {
  // Stands before the first return, so each early way out, an exception included, reports false.
  OneReport start(report);
  if (letter.empty()) {
    log::error(kJournalConsumerLog, " Some(the volume {} has no drive letter) ", volume);
    return;
  }
  const std::string key = usn_resume_key(volume);
  auto reader = UsnJournalWatcher::open(journals, volume, resume_position(store, key));
  if (!reader) {
    // A file system without a change journal is the usual case off NTFS.
    if (reader.error().kind() == common::IoErrorKind::Unsupported)
      log::info(kJournalConsumerLog, "{}; its changes are followed by the file-system watcher",
                reader.error().display());
    else
      log::error(kJournalConsumerLog, " Some({}) ", reader.error().debug());
    return;
  }
  // Sent before the first read, so the waiting starter is not held up by a long history.
  start.send(true);

  bool history_loaded = false;
  bool failed_last_read = false;
  while (!stop.stop_requested()) {
    auto changes = reader->read_usn_records();
    if (!changes) {
      // A failure straight after reopening means the journal keeps failing:
      // wait before the next attempt instead of spinning.
      if (failed_last_read && !wait_or_stop(stop, pauses.retry)) return;
      failed_last_read = true;
      // Starts from 0, not from the stored position. If reopening fails, the old reader stays, and
      // a second failed read in a row waits first.
      if (auto fresh = UsnJournalWatcher::open(journals, volume, 0))
        *reader = std::move(*fresh);
      else
        log::error(kJournalConsumerLog, "the journal of {} cannot be reopened: {}", volume, fresh.error().display());
      continue;
    }
    failed_last_read = false;
    if (changes->empty()) {
      if (!history_loaded) {
        history_loaded = true;
        log::info(kJournalConsumerLog, "volume {} usn history loaded", volume);
      }
      if (!wait_or_stop(stop, pauses.idle)) return;
      continue;
    }
    const std::string position = std::to_string(changes->back().usn);
    for (const UsnChange& change : *changes) {
      // Nothing is put between colon and path: letter C and "/docs/a.txt" give "C:/docs/a.txt".
      const std::string full_path = letter + ":" + change.path;
      if (passed_over(full_path) || excludes_entry(full_path, exclude)) continue;
      sink.add_file_doc(change.name, full_path, is_folder(full_path), file_extension(change.name));
    }
    // Stored even when every change was passed over. A failed put costs only a later restart from
    // the older position.
    if (auto stored = store.put(key, position); !stored)
      log::error(kJournalConsumerLog, "the journal position {} cannot be stored: {}", key, stored.error().display());
  }
}

}  // namespace quelto::files
