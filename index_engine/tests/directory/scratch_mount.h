// A small tmpfs mounted on a test's folder, for the cases that need a full
// disk or a read-only folder. Mounting needs the right to mount (the
// superuser with CAP_SYS_ADMIN); where that is missing the calls say why, so
// that the test can be skipped with the reason.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::testing {

class ScratchMount {
 public:
  ScratchMount() = default;
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  // Mounts a tmpfs of `bytes` on the existing folder; the reason when it
  // cannot be mounted.
  std::optional<std::string> mount(const std::filesystem::path& folder, uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      return "a tmpfs cannot be mounted on " + folder.string() + ": " + std::strerror(errno);
    }
    folder_ = folder;
    mounted_ = true;
    return std::nullopt;
  }

  // Makes the mounted file system read-only; the reason when it cannot.
  std::optional<std::string> remount_read_only() {
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return "the tmpfs on " + folder_.string() + " cannot be made read-only: " + std::strerror(errno);
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace korvane::testing
