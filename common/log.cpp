/*
 * Offers each record within the level limit to the one installed logger and then to the attached
 * sinks, and turns durations into text. The logger pointer, the sink count and the level are
 * atomics, so a record reaches the logger without a lock; the mutex is taken to change the logger
 * or the list, to copy the list and to flush. `set_logger` publishes the pointer with release
 * order once it owns the object, and `write` reads it with acquire, so a thread that sees the
 * pointer also sees the finished logger.
 */
#include "common/log.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace quelto::log {
namespace {

struct Registry {
  std::atomic<Logger*> logger{nullptr};
  std::mutex mutex;  // guards installation and the sink list
  std::unique_ptr<Logger> owned;
  std::vector<std::shared_ptr<Logger>> sinks;
  // Mirrors sinks.size(), so that `write` can skip the lock and the copy while no sink is
  // attached.
  std::atomic<size_t> sink_count{0};
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may log during exit
  return *r;
}

std::atomic<uint8_t> g_max_level{static_cast<uint8_t>(LevelFilter::Off)};

// An output that fails loses the record and nothing else: logging is called
// from everywhere, also from the handlers that deal with failures, and an
// exception from it would end the thread that only meant to report.
template <class Body>
void without_failure(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

bool set_logger(std::unique_ptr<Logger> logger) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.owned) return false;
  r.owned = std::move(logger);
  r.logger.store(r.owned.get(), std::memory_order_release);
  return true;
}

bool has_logger() { return registry().logger.load(std::memory_order_acquire) != nullptr; }

void set_max_level(LevelFilter filter) {
  g_max_level.store(static_cast<uint8_t>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() { return static_cast<LevelFilter>(g_max_level.load(std::memory_order_relaxed)); }

void add_sink(std::shared_ptr<Logger> sink) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.push_back(std::move(sink));
  r.sink_count.store(r.sinks.size(), std::memory_order_release);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!level_enabled(level)) return;
  Registry& r = registry();
  const Record record{level, target, message};
  if (Logger* logger = r.logger.load(std::memory_order_acquire); logger && logger->enabled(level, target))
    without_failure([&] { logger->log(record); });
  if (r.sink_count.load(std::memory_order_acquire) == 0) return;
  // The list is copied under the lock and the sinks are called without it, so a sink that itself
  // logs or adds a sink does not wait for a mutex its own thread holds. The shared_ptr copies keep
  // the sinks alive meanwhile.
  std::vector<std::shared_ptr<Logger>> sinks;
  {
    std::lock_guard lock(r.mutex);
    sinks = r.sinks;
  }
  for (const auto& sink : sinks)
    if (sink->enabled(level, target)) without_failure([&] { sink->log(record); });
}

void flush() {
  Registry& r = registry();
  if (Logger* logger = r.logger.load(std::memory_order_acquire)) without_failure([&] { logger->flush(); });
  std::lock_guard lock(r.mutex);
  for (const auto& sink : r.sinks) without_failure([&] { sink->flush(); });
}

std::string format_duration(std::chrono::nanoseconds duration) {
  // A negative duration counts as zero and prints as "0ns".
  const uint64_t ns = static_cast<uint64_t>(duration.count() < 0 ? 0 : duration.count());
  auto with_fraction = [](uint64_t whole, uint64_t fraction, int digits, const char* unit) {
    std::string out = std::to_string(whole);
    if (fraction) {
      std::string f = std::to_string(fraction);
      // to_string drops leading zeros: 1,000,123 ns leaves the fraction 123, which must become
      // 000123 to give "1.000123ms" and not "1.123ms".
      f.insert(0, static_cast<size_t>(digits) - f.size(), '0');
      while (!f.empty() && f.back() == '0') f.pop_back();
      out += "." + f;
    }
    return out + unit;
  };
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  // The two escaped bytes are the micro sign in UTF-8; `s` is no hex digit, so the second escape
  // ends before it.
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

std::string timing_line(std::string_view label, std::chrono::nanoseconds duration) {
  return std::string(label) + " took " + format_duration(duration);
}

void reset_for_tests() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // The pointer is cleared before the object behind it is destroyed, so a later load finds null.
  r.logger.store(nullptr, std::memory_order_release);
  r.owned.reset();
  r.sinks.clear();
  r.sink_count.store(0, std::memory_order_release);
  set_max_level(LevelFilter::Off);
}

}  // namespace quelto::log
