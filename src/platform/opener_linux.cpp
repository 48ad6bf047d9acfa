/*
 * Starts the desktop opener and the editor through the launcher. `open` is watched: when the
 * program ends, `opener_refusal` judges its status and error output, and the caller's notice is
 * called only if that yields a reason. `open_in_editor` is detached and reports only a failed
 * start.
 */
#include "src/platform/opener_linux.h"

namespace quelto::platform {
namespace {

std::string not_an_option(std::string_view argument) {
  if (argument.starts_with('-')) return "./" + std::string(argument);
  return std::string(argument);
}

// What xdg-open's own refusals (statuses 1 to 3) mean, for when it says
// nothing itself.
std::string status_meaning(int status) {
  if (status == 1) return "the opener was called wrongly";
  if (status == 2) return "the file does not exist";
  return "no program is set up to open it";
}

}  // namespace

std::optional<std::string> opener_refusal(const ProgramEnd& end) {
  const std::string reason = last_error_line(end, "xdg-open");
  switch (end.exit_status) {
    case 1:
    case 2:
    case 3: return reason.empty() ? status_meaning(end.exit_status) : reason;
    case 4:
      // `last_error_line` strips only the "xdg-open: " prefix, so a "gio: " signature is still
      // there to be tested.
      if (reason.starts_with("gio: ")) return reason;
      return std::nullopt;
    default: return std::nullopt;
  }
}

ProcessCommand XdgOpener::open_command(std::string_view target) const {
  return {.program = "xdg-open", .args = {not_an_option(target)}};
}

std::expected<void, common::IoError> XdgOpener::open(std::string_view target, Refused refused) {
  // The callback owns the notice and captures nothing of this object, so it can run after the
  // opener is gone.
  return launcher_.start_watched(open_command(target), [refused = std::move(refused)](const ProgramEnd& end) {
    if (!refused) return;
    if (const std::optional<std::string> reason = opener_refusal(end)) refused(*reason);
  });
}

std::expected<void, common::IoError> XdgOpener::open_in_editor(std::string_view folder) {
  return launcher_.start_detached({.program = "code", .args = {not_an_option(folder)}});
}

}  // namespace quelto::platform
