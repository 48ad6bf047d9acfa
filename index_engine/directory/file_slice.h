// Read-only byte sources and `FileSlice`, a cheap view on part of one.
// Slicing and copying a `FileSlice` share the source and read nothing; only
// `read_bytes` touches bytes. Over a memory map or an `OwnedBytes` source a
// read is a shared sub-view, with no copy and no failure.
//
// A range past the end of a slice is a caller's programming fault and stops
// the process; readers of stored data check stored offsets before slicing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"

namespace korvane {

// Shared by every slice over it; used from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  virtual std::string debug() const = 0;
  // The bytes [from, to).
  virtual IoResult<OwnedBytes> read_bytes(uint64_t from, uint64_t to) const = 0;
};

// `OwnedBytes` as a byte source: reads are sub-views.
class OwnedBytesSource final : public ByteSource {
 public:
  explicit OwnedBytesSource(OwnedBytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t len() const override { return bytes_.len(); }
  std::string debug() const override { return bytes_.debug(); }
  IoResult<OwnedBytes> read_bytes(uint64_t from, uint64_t to) const override;

 private:
  OwnedBytes bytes_;
};

class FileSlice final : public ByteSource {
 public:
  // The whole source.
  explicit FileSlice(std::shared_ptr<const ByteSource> source);
  static FileSlice from_owned_bytes(OwnedBytes bytes);
  static FileSlice from_vec(std::vector<uint8_t> bytes);
  static FileSlice empty();

  // end - start, or 0 when end is before start.
  uint64_t len() const override { return end_ > start_ ? end_ - start_ : 0; }
  std::string debug() const override;
  // The bytes [from, to) of this slice. Requires to <= len().
  IoResult<OwnedBytes> read_bytes(uint64_t from, uint64_t to) const override;
  IoResult<OwnedBytes> read_bytes_slice(uint64_t from, uint64_t to) const { return read_bytes(from, to); }
  IoResult<OwnedBytes> read_bytes() const { return read_bytes(0, len()); }

  // The range [from, to) of this slice. Requires to <= len(); `from` is not
  // compared with `to`, and a reversed range has length 0.
  FileSlice slice(uint64_t from, uint64_t to) const;
  FileSlice slice_to(uint64_t n) const { return slice(0, n); }
  // The first `at` bytes and the rest. Requires at <= len().
  std::pair<FileSlice, FileSlice> split(uint64_t at) const;

  const std::shared_ptr<const ByteSource>& source() const { return source_; }
  uint64_t start() const { return start_; }
  uint64_t end() const { return end_; }

 private:
  FileSlice(std::shared_ptr<const ByteSource> source, uint64_t start, uint64_t end)
      : source_(std::move(source)), start_(start), end_(end) {}

  std::shared_ptr<const ByteSource> source_;
  uint64_t start_;
  uint64_t end_;
};

}  // namespace korvane
