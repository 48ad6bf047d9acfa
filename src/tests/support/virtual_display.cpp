#include "src/tests/support/virtual_display.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <vector>

namespace quelto::testing {

using namespace std::chrono_literals;

VirtualDisplay::VirtualDisplay(int width, int height) {
  const std::map<std::string, std::string> env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  // The server picks a free display itself and names it on standard output.
  server_ = std::make_unique<RunningProgram>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                               "-nolisten", "unix-abstract"},
      env, std::filesystem::temp_directory_path());
  if (server_->wait_for_output("\n", 2min)) name_ = ":" + server_->out().substr(0, server_->out().find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  // Ended in order, so that it takes its socket and lock file along.
  server_->signal(SIGTERM);
  server_->wait_for_exit(30s);
}

}  // namespace quelto::testing
