// The ".env" reader: finds the nearest ".env" file, starting in a folder and
// walking up through its parents, and reads its assignments. A file that
// another user owns, or that users other than its owner may write, is not
// read: anyone who can write it could choose the program's settings. Every
// other failure (unreadable file, a line that does not read) is passed over:
// the file only supplies settings that could also come from the environment.
// What the assignments mean is the settings' business (src/app/settings.h);
// nothing here changes the process environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelto::db {

// The ".env" file in `start` or the nearest of its parents, if any.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The assignments of a ".env" text, in order. Lines are "KEY=value", with an
// optional "export " before the key; blank lines and lines starting with '#'
// are skipped, as are lines that do not read. Values may be single-quoted
// (taken literally), double-quoted (with \n, \t, \", \\ escapes) or bare
// (trimmed, and cut at a " #" comment).
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

struct DotenvRead {
  std::optional<std::filesystem::path> file;  // the nearest ".env", if any
  std::vector<std::pair<std::string, std::string>> entries{};  // its assignments, when read
  std::string ignored{};  // why the file was not read; empty when it was
};

// Finds and reads the nearest ".env".
DotenvRead read_dotenv(const std::filesystem::path& start);

}  // namespace quelto::db
