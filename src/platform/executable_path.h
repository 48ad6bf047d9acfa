// The running program's own file: its full path with every link resolved,
// worked out once per process on first use and kept until exit. The path is
// the file system's bytes, which need not be UTF-8.
#pragma once

#include <expected>
#include <string>

#include "common/io_error.h"

namespace quelto::platform {

std::expected<std::string, common::IoError> current_executable_path();

}  // namespace quelto::platform
