// A fresh folder under the system's temporary folder, removed with its
// content when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quelto::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes and reads whole files.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// The repository root, for tests that read fixtures of the source tree.
std::filesystem::path source_dir();

}  // namespace quelto::testing
