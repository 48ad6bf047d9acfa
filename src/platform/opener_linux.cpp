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

std::string opener_refusal(const EarlyEnd& end) {
  std::string_view err = end.err;
  while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.remove_suffix(1);
  std::string_view last = err.substr(err.find_last_of('\n') == std::string_view::npos ? 0 : err.find_last_of('\n') + 1);
  if (last.starts_with("xdg-open: ")) last.remove_prefix(10);
  if (last.empty()) return status_meaning(end.exit_status);
  return std::string(last);
}

ProcessCommand XdgOpener::open_command(std::string_view target) const {
  return {.program = "xdg-open", .args = {not_an_option(target)}};
}

std::expected<void, common::IoError> XdgOpener::open(std::string_view target) {
  auto ended = launcher_.start_watched(open_command(target), kOpenerVerdictWithin);
  if (!ended) return std::unexpected(std::move(ended.error()));
  if (*ended && (*ended)->exit_status != 0)
    return std::unexpected(common::IoError(common::IoErrorKind::Other, opener_refusal(**ended)));
  return {};
}

std::expected<void, common::IoError> XdgOpener::open_in_editor(std::string_view folder) {
  return launcher_.start_detached({.program = "code", .args = {not_an_option(folder)}});
}

}  // namespace quelto::platform
