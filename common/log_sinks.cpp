#include "common/log_sinks.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace quelto::log {
namespace {

bool under_app(std::string_view target) {
  return target == "app" || target.starts_with("app::");
}

std::shared_ptr<spdlog::sinks::sink> plain_lines(std::shared_ptr<spdlog::sinks::sink> sink) {
  // Lines are composed by us; spdlog only writes them with the CR LF ending.
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%v", spdlog::pattern_time_type::local, "\r\n"));
  return sink;
}

class AppLogger final : public Logger {
 public:
  AppLogger(const std::string& path, bool console, const common::Clock& clock) : clock_(clock) {
    if (console) console_ = plain_lines(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (!path.empty())
      file_ = plain_lines(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false));
  }

  bool enabled(Level level, std::string_view target) const override {
    const Level limit = under_app(target) ? Level::Info : Level::Error;
    return static_cast<uint8_t>(level) <= static_cast<uint8_t>(limit);
  }

  void log(const Record& record) override {
    if (!enabled(record.level, record.target)) return;
    if (console_) emit(*console_, console_line(record, clock_));
    if (file_ && under_app(record.target)) emit(*file_, file_line(record, clock_));
  }

  void flush() override {
    if (console_) console_->flush();
    if (file_) file_->flush();
  }

 private:
  static void emit(spdlog::sinks::sink& sink, const std::string& line) {
    spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlog::level::info, line);
    sink.log(msg);
    sink.flush();
  }

  const common::Clock& clock_;
  std::shared_ptr<spdlog::sinks::sink> console_;
  std::shared_ptr<spdlog::sinks::sink> file_;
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
