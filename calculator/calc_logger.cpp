#include "calculator/calc_logger.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace tallivore {
namespace {

constexpr int kStandardOutput = 1;

// Continues a short write with the rest; stops silently at a failure or at a
// write that took nothing.
void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(kStandardOutput, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

bool CalcLogger::enabled(quelto::log::Level level, std::string_view) const {
  return level != quelto::log::Level::Trace;
}

void CalcLogger::log(const quelto::log::Record& record) {
  if (!enabled(record.level, record.target)) return;
  std::string line = "[";
  line += quelto::log::level_name(record.level);
  line += "] ";
  line += record.message;
  line += '\n';
  // One write per line: lines from different threads never tear apart.
  write_all(line);
}

bool install_calc_logger() {
  if (!quelto::log::set_logger(std::make_unique<CalcLogger>())) return false;
  quelto::log::set_max_level(quelto::log::LevelFilter::Info);
  return true;
}

}  // namespace tallivore
