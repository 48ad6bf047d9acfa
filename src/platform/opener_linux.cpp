#include "src/platform/opener_linux.h"

namespace quelto::platform {
namespace {

std::string not_an_option(std::string_view argument) {
  if (argument.starts_with('-')) return "./" + std::string(argument);
  return std::string(argument);
}

}  // namespace

ProcessCommand XdgOpener::open_command(std::string_view target) const {
  return {.program = "xdg-open", .args = {not_an_option(target)}};
}

std::expected<void, common::IoError> XdgOpener::open(std::string_view target) {
  return launcher_.start_detached(open_command(target));
}

std::expected<void, common::IoError> XdgOpener::open_in_editor(std::string_view folder) {
  return launcher_.start_detached({.program = "code", .args = {not_an_option(folder)}});
}

}  // namespace quelto::platform
