// The program's XDG autostart entry: a desktop file in the autostart folder
// that the desktop runs when the user signs in. It stands in for the Windows
// sign-in value under "SOFTWARE\Microsoft\Windows\CurrentVersion\Run": the
// value's data (a program path) becomes the entry's one program argument,
// quoted so that no part of it is read as another argument or a field code.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.h"
#include "src/platform/known_folders.h"

namespace quelto::platform {

class XdgAutostart {
 public:
  // The entry is "<entry_name>.desktop" in the autostart folder.
  XdgAutostart(const KnownFolders& folders, std::string entry_name);

  // Writes the entry that starts `program`; creates the folder when missing.
  std::expected<void, common::IoError> enable(std::string_view program) const;
  // Removes the entry; an entry that is not there is no failure.
  std::expected<void, common::IoError> disable() const;

  std::optional<std::filesystem::path> entry_path() const;
  const std::string& entry_name() const { return entry_name_; }

 private:
  const KnownFolders& folders_;
  std::string entry_name_;
};

// The content of an autostart entry named `name` that starts `program`.
std::string autostart_entry_text(std::string_view name, std::string_view program);

// `argument` as one argument of a desktop file's Exec line: in double quotes
// with '"', '`', '$' and '\' escaped, '%' doubled, and the whole then escaped
// as a desktop-file string ("\\", "\n", "\t", "\r").
std::string desktop_exec_argument(std::string_view argument);

}  // namespace quelto::platform
