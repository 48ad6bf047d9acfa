// Opening on Linux: `xdg-open <target>` and `code <folder>`, each started
// detached as a program and one argument. A target that starts with "-" is
// given as "./<target>", so that it is never read as an option. xdg-open
// is watched until it ends, which may be long after the call (it can run
// the opened program itself and wait for it): when it ends refusing the
// target, its reason is told to the caller; the end of the program it handed
// the target to, however it ends, is no refusal.
#pragma once

#include <optional>
#include <string>

#include "src/platform/opener.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

// The reason xdg-open gives for refusing the target (its last line on
// standard error, or what its exit status means when it gave none); nothing
// when its end is no refusal of its own. It decides statuses 1 to 3 itself.
// 4 says that the program it handed the target to failed: on the desktops
// where that program is `gio open`, this is gio refusing the target, and gio
// signs its reason "gio: "; elsewhere xdg-open runs the opened program
// itself, waits for it and gives 4 for its end, however late (closed with an
// error, ended by a signal). Any other status is no verdict either: a signal
// ended the opener or the program it became, or it passed on the status of
// the program it waited for.
std::optional<std::string> opener_refusal(const ProgramEnd& end);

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
