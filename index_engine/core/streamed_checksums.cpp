/*
 * Recomputes the CRC of each file's body with positional reads and compares it with the one in the
 * file's footer. `verify_checksums_streamed` walks the segment's files and calls
 * `verify_file_streamed` for each, reusing the caller's buffer. The footer is parsed through
 * `PositionalReads`, while the body goes through the buffer piece by piece.
 */
#include "index_engine/core/streamed_checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "index_engine/directory/footer.h"
#include "index_engine/directory/posix_file.h"

namespace korvane {
namespace {

// pread(2) of exactly `bytes.size()` bytes at `offset`, retried when
// interrupted or short; a file that ends first is `UnexpectedEof`.
IoResult<void> read_exact_at(int fd, std::span<uint8_t> bytes, uint64_t offset) {
  // Span and offset advance together: if 10 bytes are wanted at 100 and 6 arrive, the next call
  // asks for 4 at 106. An interrupted call changes neither.
  while (!bytes.empty()) {
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (n == 0) return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// The file as a byte source whose reads copy from the file: only the few
// bytes the footer takes are ever read through it.
class PositionalReads final : public ByteSource {
 public:
  PositionalReads(int fd, uint64_t length) : fd_(fd), length_(length) {}
  uint64_t len() const override { return length_; }
  std::string debug() const override { return "PositionalReads(" + std::to_string(length_) + ")"; }
  IoResult<OwnedBytes> read_bytes(uint64_t from, uint64_t to) const override {
    // A reversed range gives an empty buffer instead of a wrapped, huge size.
    std::vector<uint8_t> bytes(to > from ? to - from : 0);
    if (auto read = read_exact_at(fd_, bytes, from); !read) return std::unexpected(read.error());
    return OwnedBytes::from_vec(std::move(bytes));
  }

 private:
  // Borrowed, not closed here: the descriptor must stay open as long as any slice over this source
  // is read.
  int fd_;
  uint64_t length_;
};

}  // namespace

Result<void> verify_file_streamed(const Path& folder, const Path& file, std::span<uint8_t> buffer) {
  // Failures to open name the whole path, failures to read the path in the
  // index, as the directory names them.
  const Path full_path = folder / file;
  const auto read_error = [](IoError error, const Path& path) {
    return std::unexpected(EngineError(OpenReadError(OpenReadError::IoError{std::move(error), path})));
  };
  auto fd = open_fd(full_path, O_RDONLY);
  if (!fd) {
    if (fd.error().kind() == IoErrorKind::NotFound) {
      return std::unexpected(EngineError(OpenReadError(OpenReadError::FileDoesNotExist{full_path})));
    }
    return read_error(fd.error(), full_path);
  }
  struct stat info {};
  // The size is asked of the open descriptor, not of the path, so it belongs to the very file that
  // is read below.
  if (::fstat(fd->get(), &info) != 0) return read_error(IoError::last_os_error(), full_path);
  const FileSlice whole(std::make_shared<PositionalReads>(fd->get(), static_cast<uint64_t>(info.st_size)));
  auto extracted = Footer::extract(whole);
  if (!extracted) return read_error(extracted.error(), file);
  // Checked before the body is read, so a file of another format is reported as incompatible and
  // not as corrupt.
  if (extracted->first.version.index_format_version != kIndexFormatVersion) {
    return std::unexpected(EngineError(OpenReadError(OpenReadError::IncompatibleIndex{
        Incompatibility::IndexMismatch{library_version(), extracted->first.version}})));
  }
  const uint64_t body_length = extracted->second.len();
  quelto::common::Crc32 crc;
  // A body of 10 bytes with a buffer of 4 is read as 4, 4 and 2. An empty buffer would never move
  // `at` forward, hence the caller's duty to give a non-empty one. An empty body skips the loop
  // and is still compared below.
  for (uint64_t at = 0; at < body_length;) {
    const std::span<uint8_t> piece = buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), body_length - at)));
    if (auto read = read_exact_at(fd->get(), piece, at); !read) return read_error(read.error(), file);
    crc.update(piece);
    at += piece.size();
  }
  if (crc.value() != extracted->first.crc) {
    return std::unexpected(EngineError(DataCorruption{file, "the file's content does not match the checksum in its footer"}));
  }
  return {};
}

Result<void> verify_checksums_streamed(const Segment& segment, const Path& folder, std::span<uint8_t> buffer) {
  auto files = segment.checksummed_files();
  if (!files) return std::unexpected(std::move(files.error()));
  for (const Path& file : *files) {
    // The first failure ends the check, so files later in the list stay unchecked.
    if (auto verified = verify_file_streamed(folder, file, buffer); !verified) return verified;
  }
  return {};
}

}  // namespace korvane
