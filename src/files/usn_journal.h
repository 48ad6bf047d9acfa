// Reads a volume's change journal batch by batch and turns each record into
// the changed item's path relative to the volume root, its name and its
// sequence number. Knows nothing of the file index.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "src/platform/change_journal.h"

namespace quelto::files {

struct UsnChange {
  std::string path;  // \Users\user\notes.txt, or the name alone when the folder is unknown
  std::string name;
  int64_t usn = 0;

  bool operator==(const UsnChange&) const = default;
};

struct UsnBatch {
  int64_t next_usn = 0;  // where the following read starts
  std::vector<UsnChange> changes;
};

// Decodes the bytes of one read that started at `next_usn`. A continuation
// value of 0 or below `next_usn` means nothing new: no changes, `next_usn`
// kept. The walk stops at a record of length 0 or of another version than 3.
// A record that does not fit in the bytes gives InvalidData.
std::expected<UsnBatch, common::IoError> parse_usn_read(std::span<const uint8_t> bytes, int64_t next_usn,
                                                        platform::VolumeJournal& journal);

class UsnJournalWatcher {
 public:
  // Opens the journal of `volume` (\\?\C:); reading starts at `start_usn`.
  static std::expected<UsnJournalWatcher, common::IoError> open(const platform::ChangeJournals& journals,
                                                                std::string_view volume, int64_t start_usn);

  // The changes of one read, possibly none. A failed read leaves the reader
  // where it was.
  std::expected<std::vector<UsnChange>, common::IoError> read_usn_records();

  int64_t next_usn() const { return next_usn_; }

 private:
  UsnJournalWatcher(std::unique_ptr<platform::VolumeJournal> journal, int64_t start)
      : journal_(std::move(journal)), next_usn_(start) {}

  std::unique_ptr<platform::VolumeJournal> journal_;
  int64_t next_usn_;
};

}  // namespace quelto::files
