/*
 * Turns raw descriptor calls into results carrying an `IoError`, and builds the atomic replacement
 * of a file from them. A replacement keeps a fixed order: create a temporary file, write, sync and
 * close it, rename it over the target, sync the folder. The constants that shape temporary names
 * serve both to create them and to recognise leftovers, so changing one leaves files under the old
 * naming unrecognised.
 */
#include "index_engine/directory/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace korvane {
namespace {

constexpr int kTempNameAttempts = 64;
constexpr std::string_view kTempPrefix = ".tmp";
constexpr size_t kTempSuffixLength = 6;
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_suffix() {
  // One generator per thread, so concurrent callers need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Both bounds are inclusive: the 62 characters give indexes 0 to 61.
  std::uniform_int_distribution<size_t> pick(0, kTempAlphabet.size() - 1);
  std::string out;
  for (size_t i = 0; i < kTempSuffixLength; ++i) out += kTempAlphabet[pick(rng)];
  return out;
}

// Creates a fresh temporary file in `folder`, retrying names that are taken.
IoResult<std::pair<UniqueFd, Path>> create_temp_file(const Path& folder) {
  for (int attempt = 0;; ++attempt) {
    Path candidate = folder / (std::string(kTempPrefix) + random_suffix());
    auto fd = open_fd(candidate, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd) return std::pair{std::move(*fd), std::move(candidate)};
    // Only a taken name is worth another try. The attempt numbered 63 is the last, and its error
    // is returned.
    if (fd.error().kind() != IoErrorKind::AlreadyExists || attempt + 1 == kTempNameAttempts) {
      return std::unexpected(fd.error());
    }
  }
}

// The descriptor is closed on return, whatever the outcome.
IoResult<void> write_sync_close(UniqueFd fd, std::span<const uint8_t> bytes) {
  if (auto r = write_all_fd(fd.get(), bytes); !r) return r;
  return fsync_fd(fd.get());
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken. Without the
    // self-assignment check, this would close the very descriptor being kept.
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  // 0 is a valid descriptor, so only negative values mean empty. Setting -1 afterwards makes a
  // second reset harmless.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoResult<UniqueFd> open_fd(const Path& path, int flags, unsigned mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

IoResult<std::vector<uint8_t>> read_to_end(int fd) {
  std::vector<uint8_t> out;
  uint8_t buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::last_os_error());
    // A short read is not the end of the file; only a count of 0 is.
    if (n == 0) return out;
    out.insert(out.end(), buffer, buffer + n);
  }
}

IoResult<void> write_all_fd(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::last_os_error());
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    // The kernel may take only part: if 3000 of 8192 bytes were written, the next round offers the
    // remaining 5192.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

IoResult<void> fsync_fd(int fd) {
  if (::fsync(fd) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

IoResult<void> sync_folder_at(const Path& folder) {
  auto fd = open_fd(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return fsync_fd(fd->get());
}

IoResult<void> atomic_replace(const Path& path, std::span<const uint8_t> bytes) {
  const Path folder = path.parent_path();
  // The same folder keeps both names on one file system, which rename needs.
  auto temp = create_temp_file(folder);
  if (!temp) return std::unexpected(temp.error());
  auto& [fd, temp_path] = *temp;
  // Synced before the rename, as otherwise a crash could leave the target's name on incomplete
  // content.
  IoResult<void> written = write_sync_close(std::move(fd), bytes);
  if (written && ::rename(temp_path.c_str(), path.c_str()) != 0) written = std::unexpected(IoError::last_os_error());
  if (!written) {
    ::unlink(temp_path.c_str());
    return written;
  }
  // Makes the rename itself durable. An error here comes after the switch: the target already
  // holds the new content.
  return sync_folder_at(folder);
}

bool is_temp_file_name(std::string_view name) {
  // ".tmpaB3x9Z" passes with 4 + 6 characters; ".tmp-B3x9Z" has the right length but fails on the
  // dash.
  if (name.size() != kTempPrefix.size() + kTempSuffixLength || !name.starts_with(kTempPrefix)) return false;
  return name.substr(kTempPrefix.size()).find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

std::vector<std::string> remove_temp_files(const Path& folder) {
  std::vector<std::string> removed;
  std::error_code error;
  // An error in opening or advancing the listing ends the loop, and the names removed so far are
  // returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!is_temp_file_name(name)) continue;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;
    if (::unlink(it->path().c_str()) == 0) removed.push_back(name);
  }
  return removed;
}

IoResult<size_t> PlainFileWriter::write(std::span<const uint8_t> bytes) {
  // May write fewer bytes than given; the returned count tells the caller how far it got.
  const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
  if (n < 0) return std::unexpected(IoError::last_os_error());
  return static_cast<size_t>(n);
}

}  // namespace korvane
