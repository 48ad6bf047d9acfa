// The logging facade: every module logs through it with a target naming the
// module ("app::files", "korvane::directory::managed_directory"). One logger
// is installed for the whole process, at most once; further sinks (the day's
// log file) can be attached beside it. Records above the maximum level are
// dropped before they are formatted. Logging never throws into its caller: a
// record an output fails to take is lost for that output.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quelto::log {

enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
enum class LevelFilter : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide logger. False, and nothing changes, when one is
// installed already.
bool set_logger(std::unique_ptr<Logger> logger);
bool has_logger();

// Records less severe than this are dropped. Starts at Off: nothing is logged
// until whoever installs the logger raises it.
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// A further output that receives every record passing the maximum level and
// its own `enabled`, after the installed logger. Sinks stay for the process.
void add_sink(std::shared_ptr<Logger> sink);

inline bool level_enabled(Level level) {
  return static_cast<uint8_t>(level) <= static_cast<uint8_t>(max_level());
}

void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!level_enabled(level)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Trace, target, f, std::forward<Args>(args)...);
}

// A duration in its diagnostic form: "0ns", "850ns", "12.5µs", "1.000123ms",
// "2.5s" (trailing zeros of the fraction dropped).
std::string format_duration(std::chrono::nanoseconds duration);

// The engine's timing line: label + " took " + duration.
std::string timing_line(std::string_view label, std::chrono::nanoseconds duration);

// Flushes the installed logger and every sink.
void flush();

// Test support: forget the installed logger, sinks and level.
void reset_for_tests();

}  // namespace quelto::log
