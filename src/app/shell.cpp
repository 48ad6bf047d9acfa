/*
 * Prints the notice of a later copy as one flushed line, under a process-wide lock so that
 * concurrent calls cannot interleave.
 */
#include "src/app/shell.h"

#include <mutex>

#include "src/app/instance_guard.h"
#include "src/app_info.h"

namespace quelto::app {

void Shell::on_second_instance(const SecondInstance& later, std::ostream& out) {
  static std::mutex out_mutex;
  std::lock_guard lock(out_mutex);
  out << second_instance_line(product_name(), later) << "\n" << std::flush;
}

}  // namespace quelto::app
