// The ".env" loader: finds the nearest ".env" file, starting in a folder and
// walking up through its parents, and copies its variables into the process
// environment. Variables already set keep their values. Every failure
// (no file, unreadable file, a line that does not read) is ignored: the file
// only supplies settings that could also come from the environment.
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

// Finds and loads the nearest ".env"; returns the file loaded.
std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start);

}  // namespace quelto::db
