// The logging set-up of start-up: creates the log folder "log" under the
// data folder and the day's log file "<YYYY-MM-DD>.log" (local date at
// set-up; a run past midnight keeps its start date), and makes the log file
// receive the program's records (targets under "app", Info and above) and
// every other target's warnings and errors. A logger installed earlier (the
// calculator's) stays the console output and the file is attached beside
// it; with none installed, the program's own console and file configuration
// is installed.
#pragma once

#include <string>

#include "common/clock.h"

namespace quelto::app {

// data folder + "/log/" + local date + ".log".
std::string log_file_path(const std::string& data_dir, const common::Clock& clock);

// Returns the log file's path. Throws std::runtime_error when the folder or
// the file cannot be made: start-up stops then.
std::string init_logging(const std::string& data_dir, const common::Clock& clock = common::system_clock());

}  // namespace quelto::app
