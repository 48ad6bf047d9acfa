// Records the syncs to disk that this test program asks the operating
// system for. The program's own fsync and fdatasync stand in front of the C
// library's (see sync_recorder.cpp), so every sync the engine makes, down to
// the system call, is seen with the file it was made on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::testing {

struct SyncEvent {
  std::filesystem::path path;  // as the descriptor names it
  bool is_folder = false;
  uint64_t size = 0;  // of a file, when it was synced

  bool operator==(const SyncEvent&) const = default;
};

// Records while it lives; one at a time.
class SyncRecorder {
 public:
  SyncRecorder();
  ~SyncRecorder();
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  std::vector<SyncEvent> events() const;
};

}  // namespace korvane::testing
