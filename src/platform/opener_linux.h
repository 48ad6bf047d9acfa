// Opening on Linux: `xdg-open <target>` and `code <folder>`, each started
// detached as a program and one argument. A target that starts with "-" is
// given as "./<target>", so that it is never read as an option. xdg-open
// is watched until it ends, which may be long after the call (it can run
// the opened program itself): when it ends with a failure, its reason is
// told to the caller.
#pragma once

#include "src/platform/opener.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

// The reason a failed xdg-open gives (its last line on standard error), or
// what its exit status means when it gave none.
std::string opener_refusal(const ProgramEnd& end);

class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(ProcessLauncher& launcher) : launcher_(launcher) {}

  ProcessCommand open_command(std::string_view target) const override;
  std::expected<void, common::IoError> open(std::string_view target, Refused refused) override;
  std::expected<void, common::IoError> open_in_editor(std::string_view folder) override;

 private:
  ProcessLauncher& launcher_;
};

}  // namespace quelto::platform
