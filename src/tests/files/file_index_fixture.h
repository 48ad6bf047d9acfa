// A file index store in a fresh folder for tests: the commit thread runs (its
// first commit comes at once) but waits an hour between commits, so a test
// decides when changes become visible; bulk indexing is the test's own flag,
// off unless the test sets it. With it, what tests of a damaged index look
// at: its files, the folders it was set aside as, the log notes about that.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/files/file_index_store.h"
#include "src/tests/support/collected_log.h"

namespace quelto::files {

class FileIndexFixture : public ::testing::Test {
 protected:
  FileIndexOptions options(const std::filesystem::path& folder) {
    return {.folder = folder.string(),
            .bulk_commit_period = std::chrono::hours(1),
            .commit_period = std::chrono::hours(1),
            .bulk = &bulk_};
  }
  // Fails the test (by throwing) when the store does not open.
  std::unique_ptr<FileIndexStore> open_store(const std::filesystem::path& folder) {
    return open_store(options(folder));
  }
  static std::unique_ptr<FileIndexStore> open_store(FileIndexOptions options) {
    auto store = FileIndexStore::open(std::move(options));
    if (!store) throw std::runtime_error("the store did not open: " + store.error());
    return std::move(*store);
  }
  static uint64_t live_docs(const FileIndexStore& store) {
    const korvane::LeasedItem searcher = store.searcher();
    uint64_t docs = 0;
    for (const auto& reader : searcher->segment_readers()) docs += reader.num_docs();
    return docs;
  }

  testing::TempDir dir_;
  std::atomic<bool> bulk_{false};
};

// The one file of the index folder with this extension.
inline std::filesystem::path only_file_with(const std::filesystem::path& folder, std::string_view extension) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == extension) found.push_back(entry.path());
  if (found.size() != 1) throw std::runtime_error("expected one " + std::string(extension) + " file");
  return found[0];
}

// The byte in the middle of the file's body (before its footer) changed in
// place: the file keeps its inode, as when a disk hands back other bytes
// than were written, and maps of it see the change.
inline void flip_body_byte(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  const off_t size = ::lseek(fd, 0, SEEK_END);
  uint32_t json_length = 0;
  uint8_t byte = 0;
  bool done = ::pread(fd, &json_length, 4, size - 8) == 4;
  const off_t at = (size - 8 - static_cast<off_t>(json_length)) / 2;
  done = done && ::pread(fd, &byte, 1, at) == 1;
  byte ^= 0x5A;
  done = done && ::pwrite(fd, &byte, 1, at) == 1;
  ::close(fd);
  if (!done) throw std::runtime_error("cannot change " + file.string());
}

// The file's first byte changed in place. In a segment's postings file it is
// part of the first field's token count, which searches read only to weigh
// scores: the change is damage that no search meets as an error.
inline void change_first_byte(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  uint8_t byte = 0;
  bool done = ::pread(fd, &byte, 1, 0) == 1;
  byte ^= 0x5A;
  done = done && ::pwrite(fd, &byte, 1, 0) == 1;
  ::close(fd);
  if (!done) throw std::runtime_error("cannot change " + file.string());
}

// The folders a replaced index was set aside as, next to it in `dir`.
inline std::vector<std::filesystem::path> set_aside_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("idx.unreadable-")) aside.push_back(entry.path());
  return aside;
}

// The log lines about a replaced index.
inline std::vector<std::string> replacement_notes(const testing::CollectedLog& log) {
  std::vector<std::string> notes;
  for (const std::string& line : log.lines())
    if (line.starts_with("the file index in ")) notes.push_back(line);
  return notes;
}

}  // namespace quelto::files
