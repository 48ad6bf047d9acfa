#include "common/log_sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace quelto::log {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool under_app(std::string_view target) {
  return target == "app" || target.starts_with("app::");
}

// The program's own records (targets under "app") go to both outputs from
// Info on; the other parts' Info lines (the engine's, the calculator's) stay
// out of them. Every other target's warnings and errors go to the file, so
// that a log file sent in holds each one; the console takes only its errors.
bool file_takes(Level level, std::string_view target) {
  return level <= (under_app(target) ? Level::Info : Level::Warn);
}
bool console_takes(Level level, std::string_view target) {
  return level <= (under_app(target) ? Level::Info : Level::Error);
}

std::shared_ptr<spdlog::sinks::sink> plain_lines(std::shared_ptr<spdlog::sinks::sink> sink) {
  // Lines are composed by us; spdlog only writes them with the CR LF ending.
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%v", spdlog::pattern_time_type::local, "\r\n"));
  return sink;
}

// The log file, written one whole line at a time with a write of its own on
// a descriptor that appends, rather than through a stdio buffer: when the
// disk is full a buffered write fails with part of a line on disk and the
// rest of the buffer lost. Here a line lands whole or not at all.
class LogFile {
 public:
  explicit LogFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
  }
  ~LogFile() { ::close(fd_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // 0 once the whole line is written, else the errno of the failure; what
  // did land of a line that failed is cut off again.
  int append(std::string_view line) {
    size_t written = 0;
    while (written < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int error = n < 0 ? errno : ENOSPC;
      struct stat st {};
      if (written > 0 && ::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(written))
        (void)!::ftruncate(fd_, st.st_size - static_cast<off_t>(written));
      return error;
    }
    return 0;
  }

 private:
  int fd_;
};

class AppLogger final : public Logger {
 public:
  AppLogger(const std::string& path, bool console, const common::Clock& clock) : clock_(clock) {
    if (console) console_ = plain_lines(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (!path.empty()) file_ = std::make_unique<LogFile>(path);
  }

  bool enabled(Level level, std::string_view target) const override {
    return (console_ && console_takes(level, target)) || (file_ && file_takes(level, target));
  }

  void log(const Record& record) override {
    if (console_ && console_takes(record.level, record.target)) emit(*console_, console_line(record, clock_));
    if (file_ && file_takes(record.level, record.target)) write_file(file_line(record, clock_));
  }

  void flush() override {
    if (console_) console_->flush();
  }

 private:
  static void emit(spdlog::sinks::sink& sink, const std::string& line) {
    spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlog::level::info, line);
    sink.log(msg);
    sink.flush();
  }

  // A line the file does not take (the disk is full) is dropped: the
  // program goes on without it. The first line the file takes again is
  // preceded by one that counts those dropped meanwhile.
  void write_file(std::string line) {
    line += kLineEnd;
    std::lock_guard lock(file_mutex_);
    if (dropped_ > 0) {
      const std::string count =
          fmt::format("{} log lines could not be written to this file: {}", dropped_, std::strerror(drop_error_));
      const Record note{Level::Warn, "app::log", count};
      if (const int error = file_->append(file_line(note, clock_) + std::string(kLineEnd)); error != 0) {
        drop(error);
        return;
      }
      dropped_ = 0;
    }
    if (const int error = file_->append(line); error != 0) drop(error);
  }
  void drop(int error) {
    ++dropped_;
    drop_error_ = error;
  }

  const common::Clock& clock_;
  std::shared_ptr<spdlog::sinks::sink> console_;
  std::mutex file_mutex_;
  std::unique_ptr<LogFile> file_;
  uint64_t dropped_ = 0;  // under file_mutex_, as the two below
  int drop_error_ = 0;
};

}  // namespace

std::string console_line(const Record& record, const common::Clock& clock) {
  return common::format_iso8601_local(clock, clock.now()) + " - " + std::string(level_name(record.level)) +
         " -" + std::string(record.target) + " - " + std::string(record.message);
}

std::string file_line(const Record& record, const common::Clock& clock) {
  return common::format_iso8601_local(clock, clock.now()) + " - " + std::string(level_name(record.level)) +
         " - " + std::string(record.target) + " - " + std::string(record.message);
}

std::unique_ptr<Logger> make_app_logger(const std::string& log_file_path, const common::Clock& clock) {
  return std::make_unique<AppLogger>(log_file_path, true, clock);
}

std::unique_ptr<Logger> make_app_file_logger(const std::string& log_file_path, const common::Clock& clock) {
  return std::make_unique<AppLogger>(log_file_path, false, clock);
}

}  // namespace quelto::log
