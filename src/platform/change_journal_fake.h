// Change journals scripted by a test: what opening gives, the bytes of each
// read and the names of folders. Reads and opens are counted and can be
// waited for, so a test can follow a reader running on another thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/change_journal.h"

namespace quelto::platform {

class FakeChangeJournals final : public ChangeJournals {
 public:
  using ReadResult = std::expected<std::vector<uint8_t>, common::IoError>;

  // What the next opens give, in order: an error, or none for success.
  // Opens after the scripted ones succeed.
  void script_opens(std::vector<std::optional<common::IoError>> results) {
    std::lock_guard lock(state_->mutex);
    for (auto& r : results) state_->open_results.push_back(std::move(r));
  }
  // Queued read results; once they are used up every read reports that
  // nothing is new (a continuation value of 0).
  void queue_read(ReadResult result) {
    std::lock_guard lock(state_->mutex);
    state_->reads.push_back(std::move(result));
  }
  void set_folder(const FileReference& id, std::u16string path) {
    std::lock_guard lock(state_->mutex);
    state_->folders[id] = std::move(path);
  }

  std::expected<std::unique_ptr<VolumeJournal>, common::IoError> open(std::string_view volume) const override {
    std::lock_guard lock(state_->mutex);
    state_->opened_volumes.emplace_back(volume);
    state_->cv.notify_all();
    if (!state_->open_results.empty()) {
      auto result = std::move(state_->open_results.front());
      state_->open_results.pop_front();
      if (result) return std::unexpected(std::move(*result));
    }
    return std::make_unique<Journal>(state_);
  }

  // Blocks until at least `count` reads were made; returns the start of each.
  std::vector<int64_t> wait_for_reads(size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->read_starts.size() >= count; });
    return state_->read_starts;
  }
  std::vector<std::string> opened_volumes() const {
    std::lock_guard lock(state_->mutex);
    return state_->opened_volumes;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::optional<common::IoError>> open_results;
    std::deque<ReadResult> reads;
    std::map<FileReference, std::u16string> folders;
    std::vector<int64_t> read_starts;
    std::vector<std::string> opened_volumes;
  };

  class Journal final : public VolumeJournal {
   public:
    explicit Journal(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ReadResult read(int64_t start_usn) override {
      std::lock_guard lock(state_->mutex);
      state_->read_starts.push_back(start_usn);
      state_->cv.notify_all();
      if (state_->reads.empty()) return std::vector<uint8_t>(8, 0);
      auto result = std::move(state_->reads.front());
      state_->reads.pop_front();
      return result;
    }
    std::optional<std::u16string> folder_path(const FileReference& folder) override {
      std::lock_guard lock(state_->mutex);
      auto it = state_->folders.find(folder);
      if (it == state_->folders.end()) return std::nullopt;
      return it->second;
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quelto::platform
