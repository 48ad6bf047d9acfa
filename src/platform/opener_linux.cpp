#include "src/platform/opener_linux.h"

namespace quelto::platform {
namespace {

std::string not_an_option(std::string_view argument) {
  if (argument.starts_with('-')) return "./" + std::string(argument);
  return std::string(argument);
}

// xdg-open's exit codes, for when it says nothing itself.
std::string status_meaning(int status) {
  switch (status) {
    case 1: return "the opener was called wrongly";
    case 2: return "the file does not exist";
    case 3: return "no program is set up to open it";
    case 4: return "the program that opens it failed";
    default: return "the opener ended with status " + std::to_string(status);
  }
}

}  // namespace

std::string opener_refusal(const ProgramEnd& end) {
  std::string reason = last_error_line(end, "xdg-open");
  return reason.empty() ? status_meaning(end.exit_status) : reason;
}

ProcessCommand XdgOpener::open_command(std::string_view target) const {
  return {.program = "xdg-open", .args = {not_an_option(target)}};
}

std::expected<void, common::IoError> XdgOpener::open(std::string_view target, Refused refused) {
  return launcher_.start_watched(open_command(target), [refused = std::move(refused)](const ProgramEnd& end) {
    if (end.exit_status != 0 && refused) refused(opener_refusal(end));
  });
}

std::expected<void, common::IoError> XdgOpener::open_in_editor(std::string_view folder) {
  return launcher_.start_detached({.program = "code", .args = {not_an_option(folder)}});
}

}  // namespace quelto::platform
