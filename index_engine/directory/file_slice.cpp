/*
 * Ranges are checked against a slice's own length, then shifted by its start into offsets of the
 * shared source, so slicing a slice adds no further layer. For example, reading 5..8 of a slice
 * over 100..200 asks the source for 105..108. Owned bytes and vectors enter through a source that
 * wraps them.
 */
#include "index_engine/directory/file_slice.h"

#include <fmt/format.h>

#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

void check_range_end(uint64_t end, uint64_t len) {
  check(end <= len, "assertion failed: byte_range.end <= self.len()");
}

}  // namespace

IoResult<OwnedBytes> OwnedBytesSource::read_bytes(uint64_t from, uint64_t to) const {
  return bytes_.slice(static_cast<size_t>(from), static_cast<size_t>(to));
}

FileSlice::FileSlice(std::shared_ptr<const ByteSource> source) : source_(std::move(source)), start_(0) {
  end_ = source_->len();
}

FileSlice FileSlice::from_owned_bytes(OwnedBytes bytes) {
  return FileSlice(std::make_shared<const OwnedBytesSource>(std::move(bytes)));
}

FileSlice FileSlice::from_vec(std::vector<uint8_t> bytes) {
  return from_owned_bytes(OwnedBytes::from_vec(std::move(bytes)));
}

FileSlice FileSlice::empty() { return from_owned_bytes(OwnedBytes::empty()); }

std::string FileSlice::debug() const { return fmt::format("FileSlice({}, {}..{})", source_->debug(), start_, end_); }

IoResult<OwnedBytes> FileSlice::read_bytes(uint64_t from, uint64_t to) const {
  if (to > len()) fatal(fmt::format("end of requested range exceeds the fileslice length ({} > {})", to, len()));
  return source_->read_bytes(start_ + from, start_ + to);
}

FileSlice FileSlice::slice(uint64_t from, uint64_t to) const {
  check_range_end(to, len());
  return FileSlice(source_, start_ + from, start_ + to);
}

std::pair<FileSlice, FileSlice> FileSlice::split(uint64_t at) const {
  check_range_end(at, len());
  // A reversed slice such as 10..4 has length 0 and can be split only at 0; taking 10 as the end
  // makes the rest the plain empty range 10..10.
  const uint64_t rest_end = end_ > start_ ? end_ : start_;
  return {FileSlice(source_, start_, start_ + at), FileSlice(source_, start_ + at, rest_end)};
}

}  // namespace korvane
