/*
 * Creates the day's log file and then connects the logger to it, throwing when the folder or file
 * cannot be made.
 */
#include "src/app/logging_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/log.h"
#include "common/log_sinks.h"
#include "src/platform/private_files.h"

namespace quelto::app {
namespace {

void create_log_file(const std::string& path) {
  if (std::error_code ec = platform::create_private_folders(std::filesystem::path(path).parent_path()))
    throw std::runtime_error("cannot create the log folder for " + path + ": " + ec.message());
  // Opening the file here gives it the private mode at creation and reports a failure early.
  // Nothing is truncated, so a restart on the same day keeps the earlier lines.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
  ::close(fd);
}

}  // namespace

std::string log_file_path(const std::string& data_dir, const common::Clock& clock) {
  return data_dir + "/log/" + common::format_date(clock.local_today()) + ".log";
}

std::string init_logging(const std::string& data_dir, const common::Clock& clock) {
  const std::string path = log_file_path(data_dir, clock);
  create_log_file(path);
  // When a logger is already in place, or another gets in first, the file joins it as an extra
  // sink.
  if (log::has_logger() || !log::set_logger(log::make_app_logger(path, clock)))
    log::add_sink(log::make_app_file_logger(path, clock));
  // Only ever raises the level; a more detailed one stays.
  if (!log::level_enabled(log::Level::Info)) log::set_max_level(log::LevelFilter::Info);
  return path;
}

}  // namespace quelto::app
