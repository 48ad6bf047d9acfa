/*
 * Builds the text of an autostart entry and writes or removes its file. Both enable and disable
 * take the path from entry_path, so they act on the same file as long as the folder and name stay
 * the same. The program path passes through two layers, Exec quoting first and desktop-string
 * escaping second, while the name needs just the second.
 */
#include "src/platform/autostart_linux.h"

#include <system_error>

#include "src/platform/file_replace.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

// The string escapes of a desktop file's values; a line break must not end
// the value.
std::string escape_desktop_string(std::string_view text) {
  std::string out;
  // Going byte by byte is fine for UTF-8, since no byte of a multibyte character equals one of
  // these ASCII characters.
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

common::IoError from_error_code(const std::error_code& ec) { return common::IoError::from_errno(ec.value()); }

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The second layer escapes the backslashes added by the first, so a reader that undoes the
  // layers in reverse gets the argument back: a\b becomes "a\\b" and then "a\\\\b", and $ ends up
  // as \\$.
  return escape_desktop_string(quoted);
}

std::string autostart_entry_text(std::string_view name, std::string_view program) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += escape_desktop_string(name);
  text += "\nExec=";
  text += desktop_exec_argument(program);
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

// `folders` is kept by reference and must outlive this object.
XdgAutostart::XdgAutostart(const KnownFolders& folders, std::string entry_name)
    : folders_(folders), entry_name_(std::move(entry_name)) {}

std::optional<fs::path> XdgAutostart::entry_path() const {
  auto dir = folders_.autostart();
  if (!dir) return std::nullopt;
  return *dir / (entry_name_ + ".desktop");
}

std::expected<void, common::IoError> XdgAutostart::enable(std::string_view program) const {
  auto path = entry_path();
  if (!path) return std::unexpected(common::IoError(common::IoErrorKind::NotFound, "no autostart folder"));
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  // The error code decides, not the return value, which is also false when the folder already
  // exists.
  if (ec) return std::unexpected(from_error_code(ec));
  return replace_file(*path, autostart_entry_text(entry_name_, program));
}

std::expected<void, common::IoError> XdgAutostart::disable() const {
  auto path = entry_path();
  // With no autostart folder there is no entry to remove, so this succeeds where enable reports
  // NotFound.
  if (!path) return {};
  std::error_code ec;
  // Removing a missing file returns false but leaves `ec` clear.
  fs::remove(*path, ec);
  if (ec) return std::unexpected(from_error_code(ec));
  return {};
}

}  // namespace quelto::platform
