/*
 * Turns raw change-journal reads into changes with paths and keeps the position to read from next.
 * read_usn_records() asks the journal for bytes from that position, and parse_usn_read() walks the
 * records in them, resolving each parent folder through the same journal. A read starts with an
 * 8-byte continuation value, followed by records that each give their own length.
 */
#include "src/files/usn_journal.h"

#include <cstring>

#include "src/platform/utf16.h"

namespace quelto::files {
namespace {

constexpr size_t kRecordHeader = 76;  // the name starts here in a version-3 record
constexpr uint16_t kRecordVersion = 3;

template <class T>
T read_le(std::span<const uint8_t> bytes, size_t offset) {
  // Copied rather than cast, since a field may lie at an address not aligned for T. The caller
  // must have checked that the bytes are there.
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));  // the journal is little-endian, as is every host we build for
  return value;
}

common::IoError corrupt(std::string what) {
  return common::IoError(common::IoErrorKind::InvalidData, "data corruption in the change journal: " + std::move(what));
}

std::string join_folder(const std::string& folder, const std::string& name) {
  // A drive root already ends in the separator: "C:\" and "a" give "C:\a", while "C:\dir" and "a"
  // give "C:\dir\a".
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

}  // namespace

std::expected<UsnBatch, common::IoError> parse_usn_read(std::span<const uint8_t> bytes, int64_t next_usn,
                                                        platform::VolumeJournal& journal) {
  if (bytes.size() < 8) return std::unexpected(corrupt("a read shorter than its continuation value"));
  UsnBatch batch{next_usn, {}};
  const auto continuation = read_le<int64_t>(bytes, 0);
  // A zero or backward value yields no changes and leaves the position where it was.
  if (continuation == 0 || continuation < next_usn) return batch;
  batch.next_usn = continuation;

  size_t offset = 8;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < 6) return std::unexpected(corrupt("a record header past the end"));
    const auto length = read_le<uint32_t>(bytes, offset);
    const auto version = read_le<uint16_t>(bytes, offset + 4);
    if (length == 0 || version != kRecordVersion) break;
    // The length is compared with what is left, not added to the offset, so a huge value cannot
    // overflow: at offset 8 of a 100-byte read, 92 passes and 93 does not. The lower bound keeps
    // the fixed fields read below inside the record.
    if (length < kRecordHeader || length > bytes.size() - offset)
      return std::unexpected(corrupt("a record of " + std::to_string(length) + " bytes at offset " +
                                     std::to_string(offset)));
    const auto record = bytes.subspan(offset, length);
    const auto name_bytes = read_le<uint16_t>(record, 72);
    if (name_bytes > length - kRecordHeader) return std::unexpected(corrupt("a name past its record's end"));

    UsnChange change;
    change.usn = read_le<int64_t>(record, 40);
    if (name_bytes >= 2) {
      // An odd byte count rounds down: 5 bytes give 2 units.
      std::u16string units(name_bytes / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) units[i] = read_le<char16_t>(record, kRecordHeader + 2 * i);
      change.name = platform::utf16_to_utf8(units);
    }
    platform::FileReference parent{};
    std::memcpy(parent.data(), record.data() + 24, parent.size());
    // A change whose parent cannot be resolved is still reported, under its bare name.
    if (auto folder = journal.folder_path(parent))
      change.path = join_folder(platform::utf16_to_utf8(*folder), change.name);
    else
      change.path = change.name;
    batch.changes.push_back(std::move(change));
    offset += length;
  }
  return batch;
}

std::expected<UsnJournalWatcher, common::IoError> UsnJournalWatcher::open(const platform::ChangeJournals& journals,
                                                                          std::string_view volume,
                                                                          int64_t start_usn) {
  auto journal = journals.open(volume);
  if (!journal) return std::unexpected(std::move(journal.error()));
  return UsnJournalWatcher(std::move(*journal), start_usn);
}

std::expected<std::vector<UsnChange>, common::IoError> UsnJournalWatcher::read_usn_records() {
  auto bytes = journal_->read(next_usn_);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto batch = parse_usn_read(*bytes, next_usn_, *journal_);
  if (!batch) return std::unexpected(std::move(batch.error()));
  // Reached only when the whole batch parsed, so after an error the next call reads from the same
  // position again.
  next_usn_ = batch->next_usn;
  return std::move(batch->changes);
}

}  // namespace quelto::files
