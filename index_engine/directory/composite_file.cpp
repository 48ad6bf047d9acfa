/*
 * Packs several parts, each addressed by a field and an index, into one file and finds them again.
 * While writing, `begin_slot` notes the current offset and the caller writes the part through the
 * returned counter; `close` then appends a table of offsets and the table's length in 4 bytes.
 * Reading goes backwards from the end: length, table, then a map from address to byte range, from
 * which `slot_slice` cuts its views.
 */
#include "index_engine/directory/composite_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"

namespace korvane {
namespace {

IoError damaged_table(const std::string& what) {
  return IoError(IoErrorKind::InvalidData, "composite file table is damaged: " + what);
}

// Where a part starts and whose it is. Its end is not stored, as it follows from the next entry.
struct TableEntry {
  uint64_t offset;
  FileAddr addr;
};

std::vector<uint8_t> encode_table(const std::unordered_map<FileAddr, uint64_t, FileAddrHash>& offsets) {
  std::vector<TableEntry> entries;
  entries.reserve(offsets.size());
  for (const auto& [addr, offset] : offsets) entries.push_back({offset, addr});
  // The map has no order of its own; sorting by offset keeps the unsigned differences below from
  // wrapping.
  std::sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) {
    return std::tie(a.offset, a.addr) < std::tie(b.offset, b.addr);
  });
  std::vector<uint8_t> table;
  write_vint_u64(entries.size(), table);
  uint64_t previous = 0;
  for (const TableEntry& entry : entries) {
    // Offsets 0, 120 and 150 are stored as 0, 120 and 30.
    write_vint_u64(entry.offset - previous, table);
    write_u32_le(entry.addr.field, table);
    write_vint_u64(entry.addr.idx, table);
    previous = entry.offset;
  }
  return table;
}

// The entries of the table in table order, each offset checked against the
// start of the table.
IoResult<std::vector<TableEntry>> decode_table(ByteCursor cursor, uint64_t table_start) {
  auto count = read_vint_u64(cursor);
  if (!count) return std::unexpected(count.error());
  // No space is reserved from `count`, which comes from the file and may be damaged; the reads
  // below fail once the bytes run out.
  std::vector<TableEntry> entries;
  uint64_t offset = 0;
  for (uint64_t i = 0; i < *count; ++i) {
    auto delta = read_vint_u64(cursor);
    if (!delta) return std::unexpected(delta.error());
    auto field = read_u32_le(cursor);
    if (!field) return std::unexpected(field.error());
    auto idx = read_vint_u64(cursor);
    if (!idx) return std::unexpected(idx.error());
    // `offset` never exceeds `table_start`, so the subtraction cannot wrap. With the table at 100
    // and `offset` at 60, a delta of 40 passes and 41 is refused.
    if (*delta > table_start - offset) {
      return std::unexpected(damaged_table("part offset beyond the start of the table"));
    }
    offset += *delta;
    entries.push_back({offset, FileAddr{*field, *idx}});
  }
  return entries;
}

}  // namespace

// ---- CompositeFileWriter ----

CompositeFileWriter::CompositeFileWriter(BufferedFileWriter writer)
    : writer_(std::make_unique<BufferedFileWriter>(std::move(writer))) {}

ByteCountingWriter& CompositeFileWriter::begin_slot(uint32_t field, uint64_t idx) {
  const FileAddr addr{field, idx};
  // A second slot at the same address would leave the first part unreachable.
  check(!offsets_.contains(addr), "assertion failed: !self.offsets.contains_key(&file_addr)");
  offsets_.emplace(addr, writer_.written_bytes());
  return writer_;
}

IoResult<void> CompositeFileWriter::flush() { return writer_.flush(); }

IoResult<void> CompositeFileWriter::close() && {
  const uint64_t table_start = writer_.written_bytes();
  if (auto written = writer_.write_all(encode_table(offsets_)); !written) return written;
  std::vector<uint8_t> length;
  // Taken before the length itself is written, so it counts the table alone.
  write_u32_le(static_cast<uint32_t>(writer_.written_bytes() - table_start), length);
  if (auto written = writer_.write_all(length); !written) return written;
  return writer_.finish();
}

// ---- CompositeFile ----

IoResult<CompositeFile> CompositeFile::open(const FileSlice& file) {
  const uint64_t n = file.len();
  if (n < 4) return std::unexpected(unexpected_eof());
  auto footer = file.read_bytes(n - 4, n);
  if (!footer) return std::unexpected(footer.error());
  const uint64_t table_len = load_u32_le(footer->data());
  // Checked first, because `table_start` would wrap otherwise.
  if (table_len > n - 4) return std::unexpected(damaged_table("table length beyond the start of the file"));
  const uint64_t table_start = n - 4 - table_len;
  auto table = file.read_bytes(table_start, n - 4);
  if (!table) return std::unexpected(table.error());
  auto entries = decode_table(table->as_slice(), table_start);
  if (!entries) return std::unexpected(entries.error());

  std::unordered_map<FileAddr, Range, FileAddrHash> ranges;
  for (size_t i = 0; i < entries->size(); ++i) {
    // A part ends where the next begins, the last one at the table: offsets 0 and 120 with the
    // table at 200 give 0 to 120 and 120 to 200.
    const uint64_t end = i + 1 < entries->size() ? (*entries)[i + 1].offset : table_start;
    ranges.insert_or_assign((*entries)[i].addr, Range{(*entries)[i].offset, end});
  }
  return CompositeFile(file.slice(0, table_start), std::move(ranges));
}

CompositeFile CompositeFile::empty() { return CompositeFile(FileSlice::empty(), {}); }

// The fields come in the map's order, which is unspecified; a caller that needs them sorted must
// sort them.
std::vector<uint32_t> CompositeFile::fields_at(uint64_t idx) const {
  std::vector<uint32_t> fields;
  for (const auto& [addr, range] : ranges_) {
    if (addr.idx == idx) fields.push_back(addr.field);
  }
  return fields;
}

// Nullopt means that the address is not in the table, which differs from a part that is present
// but empty.
std::optional<FileSlice> CompositeFile::slot_slice(uint32_t field, uint64_t idx) const {
  const auto it = ranges_.find(FileAddr{field, idx});
  if (it == ranges_.end()) return std::nullopt;
  return data_.slice(it->second.start, it->second.end);
}

}  // namespace korvane
