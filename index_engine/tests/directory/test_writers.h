// Writers for tests: one that keeps what it is given in memory and records
// the calls it receives, with switches to make it take fewer bytes or fail.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index_engine/common/writer.h"

namespace korvane::testing {

// Shared between a test and its writer, so the bytes and calls can still be read after the writer
// has been handed over and destroyed.
struct WriterLog {
  std::vector<uint8_t> bytes;
  std::vector<std::string> calls;  // "write 5", "flush", "finish", "dropped"
  std::optional<size_t> max_per_write;
  std::optional<IoError> fail_next_write;
  int interrupts_left = 0;
  bool take_nothing = false;

  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

class MemoryWriter final : public FinishableWriter {
 public:
  explicit MemoryWriter(std::shared_ptr<WriterLog> log) : log_(std::move(log)) {}
  ~MemoryWriter() override { log_->calls.push_back("dropped"); }

  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // Interrupts are used up before the one-time failure, and neither stores bytes nor logs a
    // call. With interrupts_left at 2 and fail_next_write set, two writes return Interrupted, the
    // third returns the error and the fourth is taken.
    if (log_->interrupts_left > 0) {
      --log_->interrupts_left;
      return std::unexpected(IoError(IoErrorKind::Interrupted, "interrupted"));
    }
    if (log_->fail_next_write) {
      IoError e = *log_->fail_next_write;
      log_->fail_next_write.reset();
      return std::unexpected(e);
    }
    // Five bytes with max_per_write at 3 store three, log "write 3" and return 3, so the caller
    // has to offer the other two again. With take_nothing the result is a successful write of 0.
    size_t n = log_->take_nothing ? 0 : bytes.size();
    if (log_->max_per_write && n > *log_->max_per_write) n = *log_->max_per_write;
    log_->bytes.insert(log_->bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    log_->calls.push_back("write " + std::to_string(n));
    return n;
  }
  IoResult<void> flush() override {
    log_->calls.push_back("flush");
    return {};
  }
  IoResult<void> finish() override {
    log_->calls.push_back("finish");
    return {};
  }

 private:
  std::shared_ptr<WriterLog> log_;
};

// The span borrows the text, which has to outlive it.
inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace korvane::testing
