// The change journal of a volume: the record of every change the file system
// made, which lets the file indexer catch up on what changed while it was not
// running. Only NTFS keeps one; elsewhere opening it reports Unsupported.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace quelto::platform {

// The 128-bit file-system id of a file or folder, as a journal record holds it.
using FileReference = std::array<uint8_t, 16>;

// One open journal of one volume. Opened for reading only: the indexer never
// changes the journal or the volume.
class VolumeJournal {
 public:
  virtual ~VolumeJournal() = default;
  // One read of at most 4096 bytes starting at `start_usn`: the sequence
  // number to continue from (8 bytes) followed by the records, exactly as
  // the file system returned them. Returns at once, also when nothing is new.
  virtual std::expected<std::vector<uint8_t>, common::IoError> read(int64_t start_usn) = 0;
  // The path of a folder relative to the volume root (\Users\user, or \ for
  // the root folder); none when the folder cannot be opened or named.
  virtual std::optional<std::u16string> folder_path(const FileReference& folder) = 0;
};

class ChangeJournals {
 public:
  virtual ~ChangeJournals() = default;
  // Opens the journal of the volume with the device path `volume` (\\?\C:).
  virtual std::expected<std::unique_ptr<VolumeJournal>, common::IoError> open(std::string_view volume) const = 0;
};

// The running machine's change journals.
const ChangeJournals& system_change_journals();

}  // namespace quelto::platform
