#include "index_engine/directory/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace korvane {
namespace {

constexpr int kTempNameAttempts = 64;

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(rng)];
  return out;
}

// Creates a fresh temporary file in `folder`, retrying names that are taken.
IoResult<std::pair<UniqueFd, Path>> create_temp_file(const Path& folder) {
  for (int attempt = 0;; ++attempt) {
    Path candidate = folder / (".tmp" + random_suffix());
    auto fd = open_fd(candidate, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd) return std::pair{std::move(*fd), std::move(candidate)};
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
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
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
    if (n == 0) return out;
    out.insert(out.end(), buffer, buffer + n);
  }
}

IoResult<void> write_all_fd(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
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
  auto temp = create_temp_file(folder);
  if (!temp) return std::unexpected(temp.error());
  auto& [fd, temp_path] = *temp;
  IoResult<void> written = write_sync_close(std::move(fd), bytes);
  if (written && ::rename(temp_path.c_str(), path.c_str()) != 0) written = std::unexpected(IoError::last_os_error());
  if (!written) {
    ::unlink(temp_path.c_str());
    return written;
  }
  return sync_folder_at(folder);
}

IoResult<size_t> PlainFileWriter::write(std::span<const uint8_t> bytes) {
  const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
  if (n < 0) return std::unexpected(IoError::last_os_error());
  return static_cast<size_t>(n);
}

}  // namespace korvane
