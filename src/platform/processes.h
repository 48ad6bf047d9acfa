// The running processes as the process commands see them: one record per
// process with its id, open handles, processor time, session and name, in
// the order of their names; and stopping processes by their exact name.
// A name is compared as a whole, byte for byte: no pattern, wildcard or
// letter-case folding, so "*" or "[" stop only processes named exactly so.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace quelto::platform {

struct ProcessRecord {
  int64_t id = 0;
  uint64_t handles = 0;     // open file descriptors; 0 when they cannot be counted
  double cpu_seconds = 0;   // processor time used so far, user and system
  int64_t session = 0;      // the session id
  std::string name;         // valid UTF-8 without control characters

  bool operator==(const ProcessRecord&) const = default;
};

struct StopReport {
  size_t stopped = 0;                 // processes that have ended
  std::vector<std::string> failures;  // one text per process that could not be stopped
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::expected<std::vector<ProcessRecord>, common::IoError> list() const = 0;
  // Ends every process whose name is exactly `name`, the calling program's
  // own process excepted, as the platform's terminate ends one; returns once
  // they have ended, or reports those that could not be ended.
  virtual StopReport stop_by_name(std::string_view name) = 0;
};

// The records as PowerShell's "Get-Process | Format-List" lists them, the
// form the page reads: per process the lines "Id", "Handles", "CPU", "SI"
// and "Name" in that order, each a label padded to one width, " : " and the
// value; a blank line between records; a line feed after the last.
std::string format_process_list(const std::vector<ProcessRecord>& records);

}  // namespace quelto::platform
