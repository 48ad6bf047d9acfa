// Composite files: one file holding several independent parts, each under a
// key of a field number and an index within the field. The writer appends
// the parts one after another and ends the file with a table of where each
// part starts; the reader turns that table into a map from key to byte range
// and hands out each part as a `FileSlice`, without reading it.
//
// Layout (as the reader sees it, after the managed directory removed the
// footer): the parts, with no separators; the table — `VInt` n, then n
// entries sorted by (start, field, idx), each the `VInt` start minus the
// previous entry's start, the field as u32 little-endian and the `VInt` idx;
// then the table's length as u32 little-endian. A part ends where the next
// one starts; the last ends at the table.
//
// A table whose length or offsets point outside the file is reported as an
// I/O error of kind InvalidData; nothing is read outside the slice.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "index_engine/common/byte_counting_writer.h"
#include "index_engine/common/error.h"
#include "index_engine/directory/buffered_file_writer.h"
#include "index_engine/directory/file_slice.h"

namespace korvane {

// The key of a part: keys order by field, then idx.
struct FileAddr {
  uint32_t field = 0;
  uint64_t idx = 0;
  auto operator<=>(const FileAddr&) const = default;
};

struct FileAddrHash {
  size_t operator()(const FileAddr& addr) const {
    return std::hash<uint64_t>()(addr.idx * 0x9E3779B97F4A7C15ull ^ addr.field);
  }
};

class CompositeFileWriter {
 public:
  explicit CompositeFileWriter(BufferedFileWriter writer);

  // Starts the part of (field, idx) at the current byte count and returns the
  // counting writer the part is written through. A key begun twice is a
  // broken caller and stops the process.
  ByteCountingWriter& begin_slot(uint32_t field, uint64_t idx = 0);
  // Flushes the counting writer and the file writer below it.
  IoResult<void> flush();
  // Writes the table and its length, then writes out the buffer, flushes and
  // finishes the file (for a managed file: the footer). The first failure is
  // returned. Dropped without `close`, the file gets neither table nor
  // footer.
  IoResult<void> close() &&;

 private:
  ByteCountingWriter writer_;
  std::unordered_map<FileAddr, uint64_t, FileAddrHash> offsets_;
};

class CompositeFile {
 public:
  // Reads the table of a composite file (without footer).
  static IoResult<CompositeFile> open(const FileSlice& file);
  // A file without parts.
  static CompositeFile empty();

  // The part of (field, idx), or none when the file has no such part.
  std::optional<FileSlice> slot_slice(uint32_t field, uint64_t idx = 0) const;

  // All parts' bytes, without the table.
  const FileSlice& data() const { return data_; }
  size_t num_slots() const { return ranges_.size(); }
  // The fields that have a part at `idx`.
  std::vector<uint32_t> fields_at(uint64_t idx = 0) const;

 private:
  struct Range {
    uint64_t start;
    uint64_t end;
  };

  CompositeFile(FileSlice data, std::unordered_map<FileAddr, Range, FileAddrHash> ranges)
      : data_(std::move(data)), ranges_(std::move(ranges)) {}

  FileSlice data_;
  std::unordered_map<FileAddr, Range, FileAddrHash> ranges_;
};

}  // namespace korvane
