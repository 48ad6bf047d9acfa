// An X server of a test's own (Xvfb), for starting the program with its
// window where the machine has no display.
#pragma once

#include <memory>
#include <string>

#include "src/tests/support/running_program.h"

namespace quelto::testing {

class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();  // ends the server
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The display's name (":N"); empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<RunningProgram> server_;
  std::string name_;
};

}  // namespace quelto::testing
