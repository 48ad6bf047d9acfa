// A file index store in a fresh folder for tests: the commit thread runs (its
// first commit comes at once) but waits an hour between commits, so a test
// decides when changes become visible; bulk indexing is the test's own flag,
// off unless the test sets it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/testing/temp_dir.h"
#include "src/files/file_index_store.h"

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
    auto store = FileIndexStore::open(options(folder));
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

}  // namespace quelto::files
