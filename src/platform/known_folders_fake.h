// KnownFolders that name fixed folders, for tests.
#pragma once

#include <utility>

#include "src/platform/known_folders.h"

namespace quelto::platform {

// Returns whatever paths a test puts into its public fields, with no look at the environment or
// the disk. Fields left unset report a missing folder, or an empty list for the data folders, and
// a test may change them between calls.
struct FakeKnownFolders final : KnownFolders {
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> autostart_dir;
  std::vector<std::filesystem::path> data_folders;

  std::optional<std::filesystem::path> home() const override { return home_dir; }
  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
  std::optional<std::filesystem::path> program_data() const override { return data; }
  std::optional<std::filesystem::path> autostart() const override { return autostart_dir; }
  std::vector<std::filesystem::path> data_dirs() const override { return data_folders; }
};

}  // namespace quelto::platform
