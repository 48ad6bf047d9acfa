/*
 * Builds the listing text in one pass; each record ends its own last line, so the line feed put
 * before a later one makes the blank line.
 */
#include "src/platform/processes.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace quelto::platform {

std::string format_process_list(const std::vector<ProcessRecord>& records) {
  std::string text;
  for (const ProcessRecord& r : records) {
    if (!text.empty()) text += '\n';
    text += fmt::format("Id      : {}\nHandles : {}\nCPU     : {}\nSI      : {}\nName    : {}\n", r.id, r.handles,
                        common::display_f64(r.cpu_seconds), r.session, r.name);
  }
  return text;
}

}  // namespace quelto::platform
