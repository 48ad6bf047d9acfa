// The program's console and file outputs, written through spdlog:
//   console "stdout": "<date> - <LEVEL> -<target> - <message>\r\n"
//   file "file":      "<date> - <LEVEL> - <target> - <message>\r\n"
// <date> is local time in ISO 8601 with microseconds and the zone offset.
// Routing: targets under "app" at Info and above go to both; any other
// target at Warn and above to the file, and at Error to the console too.
// A line the file cannot take (the disk is full) is dropped whole and the
// program goes on; the first line the file takes again is preceded by
// "<n> log lines could not be written to this file: <reason>" (target
// "app::log", WARN).
#pragma once

#include <memory>
#include <string>

#include "common/clock.h"
#include "common/log.h"

namespace quelto::log {

// A line of the console or file pattern, without the line end.
std::string console_line(const Record& record, const common::Clock& clock);
std::string file_line(const Record& record, const common::Clock& clock);

// The app's console and file configuration as one logger. Opening the file
// appends and never truncates. An empty path leaves the file output out.
std::unique_ptr<Logger> make_app_logger(const std::string& log_file_path,
                                        const common::Clock& clock = common::system_clock());

// Only the file output of that configuration: what is attached beside a
// logger that already writes to the console.
std::unique_ptr<Logger> make_app_file_logger(const std::string& log_file_path,
                                             const common::Clock& clock = common::system_clock());

}  // namespace quelto::log
