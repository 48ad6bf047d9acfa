// The calculator's logger, which the calculator engine installs as the
// logger of the whole process: every record of Debug level and above is
// written to standard output as "[LEVEL] message" and a line break, with no
// time, target or module. Each line, break included, goes out in one write,
// so lines logged at the same moment by different threads stay whole.
#pragma once

#include <string_view>

#include "common/log.h"

namespace tallivore {

class CalcLogger final : public quelto::log::Logger {
 public:
  bool enabled(quelto::log::Level level, std::string_view target) const override;
  void log(const quelto::log::Record& record) override;
  void flush() override {}
};

// Installs a CalcLogger as the process's logger and lets Info and above
// through. When a logger is installed already nothing changes: neither the
// logger nor the maximum level. Answers whether the install took place.
bool install_calc_logger();

}  // namespace tallivore
