/*
 * Gives tests a folder of their own that lasts as long as its object, whole-file reads and writes
 * that throw when the file cannot be opened, and the place of the source tree.
 */
#include "common/testing/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quelto::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X's inside this buffer, so the path is taken from it only after the
  // call.
  std::string pattern = (std::filesystem::temp_directory_path() / "quelto-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This has to come before the iterator advances, because advancing opens the folder it stands
    // on.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // An empty file inserts nothing and sets failbit on `ss`; str() still returns an empty string.
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path source_dir() {
  if (const char* dir = std::getenv("QUELTO_SOURCE_DIR")) return dir;
  return QUELTO_SOURCE_DIR_DEFAULT;
}

}  // namespace quelto::testing
