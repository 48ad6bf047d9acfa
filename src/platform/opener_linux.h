// Opening on Linux: `xdg-open <target>` and `code <folder>`, each started
// detached as a program and one argument. A target that starts with "-" is
// given as "./<target>", so that it is never read as an option. xdg-open
// is watched for a short while: when it ends with a failure in that time
// (no program for the file's type, a missing file), `open` fails with its
// reason; still running, it is opening the file.
#pragma once

#include "src/platform/opener.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

inline constexpr std::chrono::milliseconds kOpenerVerdictWithin{3000};

// The reason a failed xdg-open gives (its last line on standard error), or
// what its exit status means when it gave none.
std::string opener_refusal(const EarlyEnd& end);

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
