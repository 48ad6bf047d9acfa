// Opening on Linux: `xdg-open <target>` and `code <folder>`, each started
// detached as a program and one argument. A target that starts with "-" is
// given as "./<target>", so that it is never read as an option.
#pragma once

#include "src/platform/opener.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(ProcessLauncher& launcher) : launcher_(launcher) {}

  ProcessCommand open_command(std::string_view target) const override;
  std::expected<void, common::IoError> open(std::string_view target) override;
  std::expected<void, common::IoError> open_in_editor(std::string_view folder) override;

 private:
  ProcessLauncher& launcher_;
};

}  // namespace quelto::platform
